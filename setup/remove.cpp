/*
 * Removal: deletes the settings key, unregisters the component and deletes the browser's
 * menu entry. Every step runs, whatever the earlier ones gave.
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

int UnregisterComponent()
{
    return RunRegistrationTool("/u /s");
}

int RemoveMenuEntry()
{
    zantro::RegKey menuExt;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMenuExtKey, 0, zantro::kKeyAccess, menuExt.put()) !=
        ERROR_SUCCESS)
        return -1;
    return RegDeleteKeyW(menuExt.get(), kMenuEntryName) == ERROR_SUCCESS ? 0 : -1;
}

} // namespace

int Unsetup()
{
    int failures = DeleteSettings();
    failures += UnregisterComponent();
    failures += RemoveMenuEntry();
    return failures == 0 ? 0 : -1;
}
