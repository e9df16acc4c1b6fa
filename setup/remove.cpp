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

// A classes root that a registration writes to, and the registration tool's switches that
// remove what is there.
struct Registration {
    HKEY root;
    const char *removal;
};
const Registration kMachine = {HKEY_LOCAL_MACHINE, "/u /s"};
const Registration kUser = {HKEY_CURRENT_USER, kPerUserRemoval};

// What a registration of either bitness writes under its classes root.
#define ZANTRO_CLASS L"{A21A3A64-A269-46B3-AC13-095817EF07AB}"
#define ZANTRO_TYPE_LIBRARY L"TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}"
const wchar_t *const kRegistrationKeys[] = {
    L"CLSID\\" ZANTRO_CLASS,
    L"Zantro.Sarver",
    L"Zantro.Sarver.1",
    ZANTRO_TYPE_LIBRARY,
    L"Interface\\{5D2CAA67-DCA6-46D0-B272-E49FB015FF64}",
};

// One of the root's keys, in the given view of the registry (0 for this process's own).
LONG OpenClassesKey(const Registration &r, const wchar_t *key, REGSAM access, HKEY *opened)
{
    wchar_t path[kBufferSize];
    wsprintfW(path, L"Software\\Classes\\%s", key);
    return RegOpenKeyExW(r.root, path, 0, access, opened);
}

// Whether any entry of the component is there, in either view of the registry.
bool Registered(const Registration &r)
{
    const REGSAM views[] = {0, KEY_WOW64_64KEY};
    for (int view = 0; view < (Is64BitWindows() ? 2 : 1); view++) {
        for (const wchar_t *key : kRegistrationKeys) {
            zantro::RegKey opened;
            if (OpenClassesKey(r, key, KEY_READ | views[view], opened.put()) == ERROR_SUCCESS)
                return true;
        }
    }
    return false;
}

// Without its file, the 64-bit registration is removed here: its class key and its entry of
// the type library. The 32-bit file's removal then takes the keys that the two share. Before
// Windows Vista there is no tree delete, and the registration stays.
void Remove64BitEntries(const Registration &r)
{
    typedef LONG(WINAPI * DeleteTreeFunc)(HKEY, LPCWSTR);
    DeleteTreeFunc deleteTree = (DeleteTreeFunc)(void (*)())GetProcAddress(
        GetModuleHandleA("advapi32.dll"), "RegDeleteTreeW");
    zantro::RegKey classes, library;
    if (deleteTree &&
        OpenClassesKey(r, L"CLSID", KEY_ALL_ACCESS | KEY_WOW64_64KEY, classes.put()) ==
            ERROR_SUCCESS)
        deleteTree(classes.get(), ZANTRO_CLASS);
    if (OpenClassesKey(r, ZANTRO_TYPE_LIBRARY L"\\1.0\\0", KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                       library.put()) == ERROR_SUCCESS)
        RegDeleteKeyW(library.get(), L"win64");
}

// The 64-bit registration first: its removal leaves the keys that the two share while the
// 32-bit one stays.
void RemoveRegistration(const Registration &r)
{
    if (HasComponent64())
        RunRegistrationToolOn(r.removal, kComponent64);
    else if (Is64BitWindows())
        Remove64BitEntries(r);
    RunRegistrationToolOn(r.removal, kComponent32);
}

// Elevated, the machine-wide registration goes, and with it whatever a standard user's setup
// left for this user. Otherwise only this user's own registration goes: another user's, or
// the machine's, stays whole. What is registered decides, before and after, not what the
// registration tool said: 0 when something was registered and nothing of it is left.
int UnregisterComponent()
{
    bool elevated = IsElevated();
    bool registered = Registered(kUser) || (elevated && Registered(kMachine));
    if (elevated)
        RemoveRegistration(kMachine);
    RemoveRegistration(kUser);
    bool left = Registered(kUser) || (elevated && Registered(kMachine));
    return registered && !left ? 0 : -1;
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
