/*
 * Registry conventions of the component, the setup tool and the browser host, and the names of
 * the settings record: one REG_SZ value under HKEY_CURRENT_USER holding the patrol database's
 * full ANSI path.
 */
#pragma once

#include <windows.h>

namespace zantro {

// Keys that the setup tool opens or creates are asked for read and write access (0x2001F).
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;

constexpr char kMakerKey[] = "Software\\Pelorin";
constexpr char kProductKey[] = "zantro";
constexpr char kSettingsKey[] = "Software\\Pelorin\\zantro";
constexpr char kDatabasePathValue[] = "SarveDB_Path";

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

} // namespace zantro
