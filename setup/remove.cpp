/*
 * Removal: deletes the settings key, unregisters the component, deletes the browser's menu
 * entry and the other browsers' host keys. Every step runs, whatever the earlier ones gave.
 */
#include <windows.h>

#include "../shared/registry.h"
#include "setup.h"

namespace {

int DeleteSettings()
{
    zantro::RegKey maker;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, zantro::kMakerKey, 0, zantro::kKeyAccess, maker.put()) !=
        ERROR_SUCCESS)
        return -1;
    return RegDeleteKeyA(maker.get(), zantro::kProductKey) == ERROR_SUCCESS ? 0 : -1;
}

// Elevated, the machine-wide registration goes, and with it whatever a standard user's setup
// left for this user. Otherwise only this user's own registration goes: another user's, or
// the machine's, stays whole.
int UnregisterComponent()
{
    if (!IsElevated())
        return RunRegistrationTool(kPerUserRemoval);
    int status = RunRegistrationTool("/u /s");
    RunRegistrationTool(kPerUserRemoval);
    return status;
}

int RemoveMenuEntry()
{
    zantro::RegKey menuExt;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMenuExtKey, 0, zantro::kKeyAccess, menuExt.put()) !=
        ERROR_SUCCESS)
        return -1;
    return RegDeleteKeyW(menuExt.get(), kMenuEntryName) == ERROR_SUCCESS ? 0 : -1;
}

// Only the host's own key under each browser's.
int RemoveBrowserHosts()
{
    int failures = 0;
    for (const BrowserHost &host : kBrowserHosts) {
        zantro::RegKey parent;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, host.parent, 0, zantro::kKeyAccess, parent.put()) !=
                ERROR_SUCCESS ||
            RegDeleteKeyW(parent.get(), kHostName) != ERROR_SUCCESS)
            failures++;
    }
    return failures == 0 ? 0 : -1;
}

} // namespace

int Unsetup()
{
    int failures = DeleteSettings();
    failures += UnregisterComponent();
    failures += RemoveMenuEntry();
    failures += RemoveBrowserHosts();
    return failures == 0 ? 0 : -1;
}
