/*
 * The patrol entry appender, shared by the component and the browser host: reads the
 * database path from the settings record and appends one line "title TAB url TAB sw TAB
 * depth CR LF" in the ANSI code page to the end of the existing patrol database.
 */
#pragma once

#include <windows.h>

namespace zantro {

// The failures' fixed texts; a caller that tells them apart compares with these.
inline constexpr char kOpenRegistry[] = "failed to open registory";
inline constexpr char kQueryRegistry[] = "failed to query registory";
inline constexpr char kOpenDatabase[] = "failed to open SarveDB.dat";
inline constexpr char kSeekDatabase[] = "failed to move file pointer to end of SarveDB.dat";
inline constexpr char kWriteDatabase[] = "failed to write SarveDB.dat";
inline constexpr char kEntryTooLong[] = "entry too long for SarveDB.dat";

// The room for the database's path from the settings record, its NUL included.
constexpr DWORD kDatabasePathSize = 1024;

// Appends one entry. Gives null when it is written, or else the fixed text of the failure,
// which the caller tells the user: "failed to open SarveDB.dat", and so on. A null string
// counts as empty, and a NUL ends a string. Once the settings record was read, path holds
// the database's path from it (ANSI, with its NUL).
const char *AppendPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth,
                              char (&path)[kDatabasePathSize]);

inline const char *AppendPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw,
                                     LONG depth)
{
    char path[kDatabasePathSize];
    return AppendPatrolEntry(title, url, sw, depth, path);
}

// Whether an entry could be appended now: the database is opened and positioned as for an
// append, then closed, and nothing is written. Gives null, with the database's path from the
// settings record (ANSI, with its NUL), or the text of the append's failure.
const char *CheckPatrolDatabase(char (&path)[kDatabasePathSize]);

} // namespace zantro
