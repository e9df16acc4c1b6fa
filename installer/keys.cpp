/*
 * zantro's registration for this user, under HKEY_CURRENT_USER\Software\Classes in both views
 * of the registry: saved before an install registers the component, given back exactly when
 * the install fails, and removed by the component's own list of keys when zantro goes.
 *
 * The saved file is a list of records, each a Record followed by the key's path below
 * Software\Classes, the value's name and the value's data; a record of kKeyRecord stands for
 * a key, so that an empty one comes back too.
 */
#include "finder.h"

#include "../shared/registry.h"

namespace finder {

namespace {

const wchar_t kClasses[] = L"Software\\Classes\\";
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

// The key at `path` below Software\Classes in the view, its values and the keys below it.
bool SaveKey(File &file, DWORD view, wchar_t *path)
{
    wchar_t full[kPathSize + 32];
    wsprintfW(full, L"%s%s", kClasses, path);
    zantro::RegKey key;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, full, 0, KEY_READ | kViews[view], key.put());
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
        bool saved = SaveKey(file, view, path);
        path[length] = 0;
        if (!saved)
            return false;
    }
    return true;
}

// Whether the key of the list is there in the view; removes it first when `remove`.
bool Left(int view, const wchar_t *key, bool remove)
{
    wchar_t full[kPathSize];
    wsprintfW(full, L"%s%s", kClasses, key);
    if (remove) {
        zantro::RegKey opened;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, full, 0, KEY_ALL_ACCESS | kViews[view],
                          opened.put()) == ERROR_SUCCESS)
            RegDeleteTreeW(opened.get(), nullptr);
        RegDeleteKeyExW(HKEY_CURRENT_USER, full, kViews[view], 0);
    }
    zantro::RegKey opened;
    return RegOpenKeyExW(HKEY_CURRENT_USER, full, 0, KEY_READ | kViews[view], opened.put()) ==
           ERROR_SUCCESS;
}

bool ForEachKey(bool remove)
{
    bool left = false;
    for (int view = 0; view < 2; ++view)
        for (const wchar_t *key : zantro::kRegistrationKeys)
            left = Left(view, key, remove) || left;
    return left;
}

} // namespace

bool SaveRegistration(const wchar_t *path)
{
    File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file.ok())
        return false;
    for (DWORD view = 0; view < 2; ++view)
        for (const wchar_t *key : zantro::kRegistrationKeys) {
            wchar_t at[kPathSize];
            lstrcpynW(at, key, kPathSize);
            if (!SaveKey(file, view, at))
                return false;
        }
    return true;
}

bool RestoreRegistration(const wchar_t *path)
{
    File file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr));
    if (!file.ok())
        return false;
    ForEachKey(true);
    bool all = true;
    while (!file.AtEnd()) {
        Record record;
        wchar_t at[kPathSize], full[kPathSize + 32];
        if (!file.Read(&record, sizeof(record)) || record.view > 1 ||
            record.pathLength >= kPathSize || record.nameLength >= ARRAYSIZE(name) ||
            record.dataSize > sizeof(data) || !file.Read(at, record.pathLength * sizeof(wchar_t)) ||
            !file.Read(name, record.nameLength * sizeof(wchar_t)) ||
            !file.Read(data, record.dataSize))
            return false;
        at[record.pathLength] = 0;
        name[record.nameLength] = 0;
        wsprintfW(full, L"%s%s", kClasses, at);
        zantro::RegKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, full, 0, nullptr, 0,
                            KEY_WRITE | kViews[record.view], nullptr, key.put(),
                            nullptr) != ERROR_SUCCESS) {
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

bool RemoveRegistration()
{
    return !ForEachKey(true);
}

bool Registered()
{
    return ForEachKey(false);
}

} // namespace finder
