/*
 * What makes a run of the installer or the uninstaller one at a time, and where its record
 * lies: every run of either, for the user, takes its turn before it reads the machine, and
 * keeps its record and the keys it saves in the installer's own folder, where the next run
 * finds them whatever folder it installs in.
 */
#include "folders.h"
#include "run.h"

namespace plugin {

namespace {

// Named for the user's session: one user's runs, whichever program they are.
const wchar_t kTurn[] = L"Local\\zantro-setup-run";

} // namespace

bool RunFolder(wchar_t (&folder)[kTextSize])
{
    const wchar_t name[] = L"\\zantro-setup";
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, kTextSize);
    if (length == 0 || length + ARRAYSIZE(name) >= static_cast<DWORD>(kTextSize) ||
        !IsFolder(folder)) {
        folder[0] = 0;
        return false;
    }
    lstrcatW(folder, name);
    return true;
}

bool TakeTurn(DWORD ms)
{
    static HANDLE turn;
    if (turn)
        return true;
    HANDLE made = CreateMutexW(nullptr, FALSE, kTurn);
    if (!made)
        return false;
    // A run that was stopped leaves the turn abandoned: it is this one's then, and its record
    // tells what to undo.
    DWORD waited = WaitForSingleObject(made, ms);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(made);
        return false;
    }
    // Held, never let go, until the process ends.
    turn = made;
    return true;
}

} // namespace plugin
