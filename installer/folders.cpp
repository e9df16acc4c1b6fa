/*
 * Folders and files as the installer decides on them: a folder made whole before it is used
 * or recorded, two folders compared by what they are on disk, the folders an install made,
 * and which files are zantro's.
 */
#include "folders.h"

#include "../shared/identity.h"

namespace plugin {

namespace {

// How much of a whole path is its root: "C:" or "\\server\share".
int RootLength(const wchar_t *path)
{
    if (path[0] && path[1] == L':')
        return 2;
    if (path[0] != L'\\' || path[1] != L'\\')
        return 0;
    int at = 2, parts = 0;
    for (; path[at]; ++at)
        if (path[at] == L'\\' && ++parts == 2)
            break;
    return at;
}

} // namespace

bool ParentFolder(wchar_t *path)
{
    int root = RootLength(path), length = lstrlenW(path);
    int at = length;
    while (at > root && path[at - 1] != L'\\')
        --at;
    if (at <= root || at == length)
        return false;
    path[at - 1 == 2 && path[1] == L':' ? at : at - 1] = 0;
    return true;
}

bool Exists(const wchar_t *path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WholeFolder(const wchar_t *path, wchar_t *whole)
{
    static wchar_t full[kTextSize], head[kTextSize]; // the plug-in's stack is small
    DWORD length = GetFullPathNameW(path, kTextSize, full, nullptr);
    if (length == 0 || length >= static_cast<DWORD>(kTextSize))
        return false;
    int keep = full[1] == L':' ? 3 : RootLength(full);
    while (static_cast<int>(length) > keep && full[length - 1] == L'\\')
        full[--length] = 0;
    // The longest part that is there in its long form, and the rest as given.
    lstrcpyW(head, full);
    do {
        DWORD got = Exists(head) ? GetLongPathNameW(head, whole, kTextSize) : 0;
        if (got == 0 || got >= static_cast<DWORD>(kTextSize))
            continue;
        const wchar_t *rest = full + lstrlenW(head);
        if (*rest == L'\\' && whole[got - 1] == L'\\')
            ++rest;
        if (got + lstrlenW(rest) >= static_cast<DWORD>(kTextSize))
            return false;
        lstrcpyW(whole + got, rest);
        return true;
    } while (ParentFolder(head));
    lstrcpyW(whole, full);
    return true;
}

bool SameFolder(const wchar_t *a, const wchar_t *b)
{
    BY_HANDLE_FILE_INFORMATION one, other;
    bool hasOne = zantro::Identity(a, &one), hasOther = zantro::Identity(b, &other);
    if (hasOne && hasOther)
        return zantro::SameIdentity(one, other);
    if (hasOne != hasOther)
        return false;
    static wchar_t wholeA[kTextSize], wholeB[kTextSize];
    return WholeFolder(a, wholeA) && WholeFolder(b, wholeB) &&
           CompareStringOrdinal(wholeA, -1, wholeB, -1, TRUE) == CSTR_EQUAL;
}

void FirstMissing(const wchar_t *folder, wchar_t *missing)
{
    missing[0] = 0;
    static wchar_t path[kTextSize];
    if (!WholeFolder(folder, path))
        return;
    while (!Exists(path)) {
        lstrcpyW(missing, path);
        if (!ParentFolder(path))
            return;
    }
}

bool IsWithin(const wchar_t *path, const wchar_t *top)
{
    int topLength = lstrlenW(top);
    return topLength && lstrlenW(path) >= topLength &&
           CompareStringOrdinal(path, topLength, top, topLength, TRUE) == CSTR_EQUAL &&
           (!path[topLength] || path[topLength] == L'\\' || top[topLength - 1] == L'\\');
}

void RemoveMadeFolders(const wchar_t *folder, const wchar_t *top)
{
    static wchar_t path[kTextSize];
    if (!top[0] || !WholeFolder(folder, path))
        return;
    // Only below `top`, or `top` itself.
    if (!IsWithin(path, top))
        return;
    do {
        bool last = CompareStringOrdinal(path, -1, top, -1, TRUE) == CSTR_EQUAL;
        if (!RemoveDirectoryW(path) && Exists(path))
            return;
        if (last)
            return;
    } while (ParentFolder(path));
}

void ShortenPath(const wchar_t *path, int most, wchar_t (&shown)[kTextSize])
{
    int length = lstrlenW(path);
    if (most >= kTextSize)
        most = kTextSize - 1;
    if (length <= most || most < 8) {
        lstrcpynW(shown, path, most + 1);
        return;
    }
    // A third for the beginning, the rest for the end, which names the folder itself.
    int head = (most - 1) / 3, tail = most - 1 - head;
    for (int at = head; at > head / 2; --at)
        if (path[at - 1] == L'\\') {
            head = at;
            break;
        }
    int from = length - tail;
    for (int at = from; at < length - tail / 2; ++at)
        if (path[at] == L'\\') {
            from = at;
            break;
        }
    lstrcpynW(shown, path, head + 1);
    shown[head] = 0x2026;
    lstrcpyW(shown + head + 1, path + from);
}

void FolderIdentity(const wchar_t *folder, wchar_t (&identity)[64])
{
    BY_HANDLE_FILE_INFORMATION info;
    identity[0] = 0;
    if (zantro::Identity(folder, &info))
        wsprintfW(identity, L"%08lX-%08lX%08lX", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                  info.nFileIndexLow);
}

bool IsOurProgram(const wchar_t *file)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0 || size > 16384)
        return false;
    static BYTE info[16384];
    if (!GetFileVersionInfoW(file, 0, size, info))
        return false;
    struct Translation {
        WORD language, codePage;
    } *translations;
    UINT length = 0;
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations), &length) ||
        length < sizeof(Translation))
        return false;
    const struct {
        const wchar_t *name, *value;
    } expected[] = {{L"CompanyName", L"Pelorin"}, {L"ProductName", L"zantro"}};
    for (const auto &field : expected) {
        wchar_t query[64];
        wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", translations->language,
                  translations->codePage, field.name);
        wchar_t *value;
        if (!VerQueryValueW(info, query, reinterpret_cast<void **>(&value), &length) ||
            lstrcmpW(value, field.value) != 0)
            return false;
    }
    return true;
}

bool HoldsInstall(const wchar_t *folder)
{
    const wchar_t *programs[] = {L"setting.exe", L"zantro.dll", L"uninstall.exe"};
    for (const wchar_t *name : programs) {
        wchar_t path[kTextSize];
        if (lstrlenW(folder) + 1 + lstrlenW(name) >= kTextSize)
            return false;
        wsprintfW(path, L"%s\\%s", folder, name);
        if (IsOurProgram(path))
            return true;
    }
    return false;
}

bool SameContents(const wchar_t *a, const wchar_t *b)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle one(CreateFileW(a, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    Handle other(CreateFileW(b, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!one.ok() || !other.ok())
        return false;
    static BYTE pieceA[65536], pieceB[65536];
    for (;;) {
        DWORD gotA = 0, gotB = 0;
        if (!ReadFile(one.get(), pieceA, sizeof(pieceA), &gotA, nullptr) ||
            !ReadFile(other.get(), pieceB, sizeof(pieceB), &gotB, nullptr) || gotA != gotB)
            return false;
        if (gotA == 0)
            return true;
        for (DWORD i = 0; i < gotA; ++i)
            if (pieceA[i] != pieceB[i])
                return false;
    }
}

} // namespace plugin
