/*
 * One run at a time, and the installer's own folder where a run keeps its record.
 */
#pragma once

#include <windows.h>

#include "plugin.h"

namespace plugin {

// How long a run waits for another install or uninstall of zantro's to end.
constexpr DWORD kOtherRunMs = 30000;

// The installer's own folder of the user's, where a run keeps its record and the keys it
// saves: %LOCALAPPDATA%\zantro-setup; false where it cannot be named.
bool RunFolder(wchar_t (&folder)[kTextSize]);

// One install or uninstall at a time for the user: waits up to `ms` for another to end (or
// to have ended, stopped), and holds the turn until this process ends. False when the other
// did not end in time.
bool TakeTurn(DWORD ms = kOtherRunMs);

} // namespace plugin
