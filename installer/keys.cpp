/*
 * Keys saved, given back and removed whole, in both views of the registry: zantro's
 * registration under Software\Classes, and any key a step removes.
 *
 * The saved file is a list of records, each a Record followed by the key's path from the root,
 * the value's name and the value's data; a record of kKeyRecord stands for a key, so that an
 * empty one comes back too.
 */
#include "keys.h"
#include "plugin.h"

#include "../shared/registry.h"

namespace plugin {

namespace {

const REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
constexpr DWORD kKeyRecord = 0xFFFFFFFF;
constexpr int kPathSize = 512;

struct Record {
    DWORD view, type, pathLength, nameLength, dataSize;
};

// The saved file, read and written whole or not at all.
class File {
public:
    explicit File(HANDLE handle) : handle_(handle) {}
    bool ok() const { return handle_.ok(); }
    bool Write(const void *data, DWORD size)
    {
        DWORD written = 0;
        return WriteFile(handle_.get(), data, size, &written, nullptr) && written == size;
    }
    bool Read(void *data, DWORD size)
    {
        DWORD got = 0;
        return ReadFile(handle_.get(), data, size, &got, nullptr) && got == size;
    }
    bool AtEnd()
    {
        LARGE_INTEGER at, size, zero = {};
        return SetFilePointerEx(handle_.get(), zero, &at, FILE_CURRENT) &&
               GetFileSizeEx(handle_.get(), &size) && at.QuadPart == size.QuadPart;
    }

private:
    Handle handle_;
};

// Too large for the plug-in's stack.
BYTE data[65536];
wchar_t name[16384];

bool Put(File &file, DWORD view, DWORD type, const wchar_t *path, const wchar_t *valueName,
         const void *bytes, DWORD size)
{
    Record record = {view, type, static_cast<DWORD>(lstrlenW(path)),
                     static_cast<DWORD>(lstrlenW(valueName)), size};
    return file.Write(&record, sizeof(record)) &&
           file.Write(path, record.pathLength * sizeof(wchar_t)) &&
           file.Write(valueName, record.nameLength * sizeof(wchar_t)) && file.Write(bytes, size);
}

// The key at `path` in the view, its values and the keys below it.
bool SaveKey(File &file, HKEY root, DWORD view, wchar_t *path)
{
    zantro::RegKey key;
    LONG status = RegOpenKeyExW(root, path, 0, KEY_READ | kViews[view], key.put());
    if (status == ERROR_FILE_NOT_FOUND)
        return true;
    if (status != ERROR_SUCCESS || !Put(file, view, kKeyRecord, path, L"", nullptr, 0))
        return false;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = ARRAYSIZE(name), size = sizeof(data), type = 0;
        status = RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || !Put(file, view, type, path, name, data, size))
            return false;
    }
    int length = lstrlenW(path);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = ARRAYSIZE(name);
        status = RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr,
                               nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || length + 1 + lstrlenW(name) >= kPathSize)
            return false;
        wsprintfW(path + length, L"\\%s", name);
        bool saved = SaveKey(file, root, view, path);
        path[length] = 0;
        if (!saved)
            return false;
    }
    return true;
}

// Whether the key is there in the view; removes it first when `remove`.
bool Left(HKEY root, int view, const wchar_t *key, bool remove)
{
    if (remove) {
        zantro::RegKey opened;
        if (RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS | kViews[view], opened.put()) ==
            ERROR_SUCCESS)
            RegDeleteTreeW(opened.get(), nullptr);
        RegDeleteKeyExW(root, key, kViews[view], 0);
    }
    // A key that is there but cannot be opened (its access denies it) is left too.
    zantro::RegKey opened;
    return RegOpenKeyExW(root, key, 0, KEY_READ | kViews[view], opened.put()) !=
           ERROR_FILE_NOT_FOUND;
}

// zantro's registration under Software\Classes, as keys from the root.
Keys RegistrationKeys()
{
    static wchar_t paths[ARRAYSIZE(zantro::kRegistrationKeys)][kPathSize];
    static const wchar_t *list[ARRAYSIZE(zantro::kRegistrationKeys)];
    for (size_t i = 0; i < ARRAYSIZE(zantro::kRegistrationKeys); ++i) {
        wsprintfW(paths[i], L"Software\\Classes\\%s", zantro::kRegistrationKeys[i]);
        list[i] = paths[i];
    }
    return {list, static_cast<int>(ARRAYSIZE(list))};
}

} // namespace

bool SaveKeys(const wchar_t *path, HKEY root, Keys keys)
{
    File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file.ok())
        return false;
    for (DWORD view = 0; view < 2; ++view)
        for (int i = 0; i < keys.count; ++i) {
            wchar_t at[kPathSize];
            if (lstrlenW(keys.paths[i]) >= kPathSize)
                return false;
            lstrcpyW(at, keys.paths[i]);
            if (!SaveKey(file, root, view, at))
                return false;
        }
    return true;
}

bool RestoreKeys(const wchar_t *path, HKEY root, Keys keys)
{
    File file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr));
    if (!file.ok())
        return false;
    RemoveKeys(root, keys);
    bool all = true;
    while (!file.AtEnd()) {
        Record record;
        wchar_t at[kPathSize];
        if (!file.Read(&record, sizeof(record)) || record.view > 1 ||
            record.pathLength >= kPathSize || record.nameLength >= ARRAYSIZE(name) ||
            record.dataSize > sizeof(data) || !file.Read(at, record.pathLength * sizeof(wchar_t)) ||
            !file.Read(name, record.nameLength * sizeof(wchar_t)) ||
            !file.Read(data, record.dataSize))
            return false;
        at[record.pathLength] = 0;
        name[record.nameLength] = 0;
        zantro::RegKey key;
        if (RegCreateKeyExW(root, at, 0, nullptr, 0, KEY_WRITE | kViews[record.view], nullptr,
                            key.put(), nullptr) != ERROR_SUCCESS) {
            all = false;
            continue;
        }
        if (record.type != kKeyRecord &&
            RegSetValueExW(key.get(), name, 0, record.type, data, record.dataSize) !=
                ERROR_SUCCESS)
            all = false;
    }
    return all;
}

bool RemoveKeys(HKEY root, Keys keys)
{
    bool left = false;
    for (int view = 0; view < 2; ++view)
        for (int i = 0; i < keys.count; ++i)
            left = Left(root, view, keys.paths[i], true) || left;
    return !left;
}

bool AnyKey(HKEY root, Keys keys)
{
    bool left = false;
    for (int view = 0; view < 2; ++view)
        for (int i = 0; i < keys.count; ++i)
            left = Left(root, view, keys.paths[i], false) || left;
    return left;
}

bool SaveRegistration(const wchar_t *file, HKEY root)
{
    return SaveKeys(file, root, RegistrationKeys());
}

bool RestoreRegistration(const wchar_t *file, HKEY root)
{
    return RestoreKeys(file, root, RegistrationKeys());
}

bool RemoveRegistration(HKEY root)
{
    return RemoveKeys(root, RegistrationKeys());
}

bool Registered(HKEY root)
{
    return AnyKey(root, RegistrationKeys());
}

} // namespace plugin
