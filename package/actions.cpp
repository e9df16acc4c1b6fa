/*
 * The package's own custom action, msi-actions.dll in its Binary table: what Windows Installer's
 * tables cannot say. KeepPolicy runs right after AppSearch.
 */
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include "registry.h"

// The room for SARVEDB or the note, as the largest property the package takes.
constexpr DWORD kRoom = 32768;

// SARVEDB_VALUE, the Registry rows' value for the policy and its note: "#%" and the text, an
// expandable string whatever the text begins with (a formatted value of "#..." alone would be a
// number). The text is SARVEDB where it is given, or else the note of an earlier install, read
// as it is stored: the installer's own search would expand it for the account that installs,
// or add a "#" to one that begins with "#". Without either, none: the package writes no policy.
extern "C" __declspec(dllexport) UINT __stdcall KeepPolicy(MSIHANDLE install)
{
    static wchar_t value[kRoom + 2] = L"#%";
    wchar_t *text = value + 2;
    DWORD size = kRoom;
    UINT got = MsiGetPropertyW(install, L"SARVEDB", text, &size);
    if (got != ERROR_SUCCESS)
        return ERROR_INSTALL_FAILURE; // a SARVEDB too long to be a path
    if (!text[0] && !zantro::ReadMachineInstall(text, kRoom, zantro::kPolicyNoteValue))
        return ERROR_SUCCESS;
    return MsiSetPropertyW(install, L"SARVEDB_VALUE", value) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : ERROR_INSTALL_FAILURE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
