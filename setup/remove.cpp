/*
 * Removal: deletes the settings key, unregisters the component, deletes the browser's menu
 * entry and the other browsers' host keys. Every step runs, whatever the earlier ones gave.
 * What is there decides the result: each step removed something, found nothing to remove, or
 * left something; the removal succeeds when something was removed and nothing is left.
 */
#include <windows.h>

#include "../shared/registry.h"
#include "setup.h"

namespace {

// What a step of the removal found.
enum Outcome { kRemoved, kAbsent, kLeft };

// A key's open or delete: a key that is not there is nothing to remove.
Outcome OutcomeOf(LONG status)
{
    return status == ERROR_SUCCESS ? kRemoved : status == ERROR_FILE_NOT_FOUND ? kAbsent : kLeft;
}

// The outcome of two steps together.
Outcome Both(Outcome a, Outcome b)
{
    return a == kLeft || b == kLeft ? kLeft : a == kRemoved || b == kRemoved ? kRemoved : kAbsent;
}

Outcome DeleteSubKey(HKEY root, const char *parent, const char *name)
{
    zantro::RegKey opened;
    LONG status = RegOpenKeyExA(root, parent, 0, zantro::kKeyAccess, opened.put());
    return OutcomeOf(status == ERROR_SUCCESS ? RegDeleteKeyA(opened.get(), name) : status);
}

Outcome DeleteSubKey(HKEY root, const wchar_t *parent, const wchar_t *name)
{
    zantro::RegKey opened;
    LONG status = RegOpenKeyExW(root, parent, 0, zantro::kKeyAccess, opened.put());
    return OutcomeOf(status == ERROR_SUCCESS ? RegDeleteKeyW(opened.get(), name) : status);
}

Outcome DeleteSettings()
{
    return DeleteSubKey(HKEY_CURRENT_USER, zantro::kMakerKey, zantro::kProductKey);
}

// A classes root that a registration writes to, and the registration tool's switches that
// remove what is there.
struct Registration {
    HKEY root;
    const char *removal;
};
const Registration kMachine = {HKEY_LOCAL_MACHINE, "/u /s"};
const Registration kUser = {HKEY_CURRENT_USER, kPerUserRemoval};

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
        for (const wchar_t *key : zantro::kRegistrationKeys) {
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
// registration tool said.
Outcome UnregisterComponent()
{
    bool elevated = IsElevated();
    bool registered = Registered(kUser) || (elevated && Registered(kMachine));
    if (elevated)
        RemoveRegistration(kMachine);
    RemoveRegistration(kUser);
    if (Registered(kUser) || (elevated && Registered(kMachine)))
        return kLeft;
    return registered ? kRemoved : kAbsent;
}

Outcome RemoveMenuEntry()
{
    return DeleteSubKey(HKEY_CURRENT_USER, kMenuExtKey, kMenuEntryName);
}

// Only the host's own key under each browser's.
Outcome RemoveBrowserHosts()
{
    Outcome all = kAbsent;
    for (const zantro::HelperKey &host : kHelperKeys)
        all = Both(all, DeleteSubKey(HKEY_CURRENT_USER, host.parent, kHelperName));
    return all;
}

} // namespace

int Unsetup()
{
    Outcome all = DeleteSettings();
    all = Both(all, UnregisterComponent());
    all = Both(all, RemoveMenuEntry());
    all = Both(all, RemoveBrowserHosts());
    return all == kRemoved ? 0 : -1;
}
