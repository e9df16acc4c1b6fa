/*
 * Registry conventions of the component, the setup tool and the browser host, and the names of
 * the settings record: one REG_SZ value under HKEY_CURRENT_USER holding the patrol database's
 * full ANSI path. A managed machine may name a default for every user who has none: the same
 * value under the machine's policies, REG_EXPAND_SZ, expanded for each user.
 */
#pragma once

#include <windows.h>

#include "contents.h"

namespace zantro {

// Keys that the setup tool opens or creates are asked for read and write access (0x2001F).
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;

constexpr char kMakerKey[] = "Software\\Pelorin";
constexpr char kProductKey[] = "zantro";
constexpr char kSettingsKey[] = "Software\\Pelorin\\zantro";
constexpr char kDatabasePathValue[] = "SarveDB_Path";
// The machine's policy, in the 64-bit view where policy is written.
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Pelorin\\zantro";
constexpr wchar_t kPolicyValue[] = L"SarveDB_Path";
// The machine's install for every user records its folder here (64-bit view).
constexpr wchar_t kMachineInstallKey[] = L"Software\\Pelorin\\zantro";
constexpr wchar_t kMachineInstallValue[] = L"InstallFolder";
// The folder of the machine's release that the present one upgraded, where it was another.
constexpr wchar_t kEarlierInstallValue[] = L"EarlierInstallFolder";
// The package's note of the policy that it was given, which an upgrade reads back.
constexpr wchar_t kPolicyNoteValue[] = L"PolicyFromPackage";

// The browser's context-menu entry "&QV巡回" (U+0026 U+0051 U+0056 U+5DE1 U+56DE) under
// HKEY_CURRENT_USER, named through the registry's wide functions.
#define ZANTRO_MENU_EXT ZANTRO_WIDE(ZANTRO_MENU_PARENT)
#define ZANTRO_MENU_ENTRY ZANTRO_WIDE(ZANTRO_MENU_NAME)
constexpr wchar_t kMenuExtKey[] = ZANTRO_MENU_EXT;
constexpr wchar_t kMenuEntryName[] = ZANTRO_MENU_ENTRY;
constexpr wchar_t kMenuEntryKey[] = ZANTRO_MENU_EXT L"\\" ZANTRO_MENU_ENTRY;
// The machine's Active Setup entries: the sign-in step of the machine's install, and the one
// that a removal leaves.
#define ZANTRO_ACTIVE_SETUP L"Software\\Microsoft\\Active Setup\\Installed Components\\"
constexpr wchar_t kRemovalStepKey[] =
    ZANTRO_ACTIVE_SETUP L"{13FB1014-4274-411A-8036-E962FF2F52C6}";
// The page that the entry runs, in the install folder, and its menus: of a page (0x01) and of
// a link (0x20).
constexpr wchar_t kMenuPage[] = ZANTRO_WIDE(ZANTRO_MENU_PAGE);
constexpr DWORD kMenuContexts = ZANTRO_MENU_CONTEXTS;

// What a registration of the component, of either bitness, writes under a classes root
// (Software\Classes of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE): its removal removes these.
#define ZANTRO_CLASS L"{A21A3A64-A269-46B3-AC13-095817EF07AB}"
#define ZANTRO_TYPE_LIBRARY L"TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}"
constexpr const wchar_t *kRegistrationKeys[] = {
    L"CLSID\\" ZANTRO_CLASS,
    L"Zantro.Sarver",
    L"Zantro.Sarver.1",
    ZANTRO_TYPE_LIBRARY,
    L"Interface\\{5D2CAA67-DCA6-46D0-B272-E49FB015FF64}",
};

// An open registry key, closed when the holder goes.
class RegKey {
public:
    RegKey() = default;
    ~RegKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegKey(const RegKey &) = delete;
    RegKey &operator=(const RegKey &) = delete;

    HKEY get() const { return key_; }
    HKEY *put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// The folder that the machine's install records, as written (its final backslash kept), with
// its NUL; false where there is no such record. Or another value of the record: the folder of
// the release that it upgraded (kEarlierInstallValue), the package's note of its policy
// (kPolicyNoteValue). A REG_EXPAND_SZ is given as it is stored, not expanded.
inline bool ReadMachineInstall(wchar_t *folder, DWORD size,
                               const wchar_t *value = kMachineInstallValue)
{
    folder[0] = 0;
    RegKey key;
    DWORD type = 0, bytes = (size - 1) * sizeof(wchar_t);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineInstallKey, 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), value, nullptr, &type, (BYTE *)folder,
                         &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        folder[0] = 0;
        return false;
    }
    folder[bytes / sizeof(wchar_t)] = 0;
    return folder[0] != 0;
}

} // namespace zantro
