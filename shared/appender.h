/*
 * The patrol entry appender, shared by the component and the browser host: reads the
 * database path from the settings record and appends one line "title TAB url TAB sw TAB
 * depth CR LF" in the ANSI code page to the end of the existing patrol database.
 */
#pragma once

#include <windows.h>

namespace zantro {

// Appends one entry. Gives null when it is written, or else the fixed text of the failure,
// which the caller tells the user: "failed to open SarveDB.dat", and so on. A null string
// counts as empty, and a NUL ends a string.
const char *AppendPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth);

} // namespace zantro
