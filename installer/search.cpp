/*
 * The search for the patrol database, SarveDB.dat, and what the page shows of each file found.
 *
 * A program of the older kind that writes into its own folder under Program Files is, for a
 * standard user, redirected by Windows to a copy under %LOCALAPPDATA%\VirtualStore: once that
 * copy exists it is the file that the program reads and writes, and it stands for both.
 */
#include "folders.h"
#include "search.h"

#include <shlobj.h>

#include "../shared/lines.h"

namespace plugin {

namespace {

const wchar_t kName[] = L"SarveDB.dat";

bool Dots(const wchar_t *name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

} // namespace

Search::Search(const wchar_t *virtualStore, DWORD budgetMs, Clock clock)
    : clock_(clock), start_(clock()), budget_(budgetMs)
{
    InitializeCriticalSection(&lock_);
    store_[0] = 0;
    if (virtualStore && lstrlenW(virtualStore) < MAX_PATH)
        lstrcpyW(store_, virtualStore);
    DWORD length = GetTempPathW(MAX_PATH, temp_);
    if (length == 0 || length >= MAX_PATH)
        temp_[0] = 0;
    else if (temp_[length - 1] == L'\\')
        temp_[length - 1] = 0;
}

bool Search::OutOfTime()
{
    if (stopped_)
        return true;
    if (finished_ && clock_() - start_ > budget_)
        finished_ = false;
    return !finished_;
}

void Search::Run(const Root *roots, int count)
{
    for (int i = 0; i < count; ++i) {
        wchar_t path[MAX_PATH];
        if (!roots[i].path || !roots[i].path[0] || lstrlenW(roots[i].path) >= MAX_PATH)
            continue;
        lstrcpyW(path, roots[i].path);
        Walk(path, lstrlenW(path), 0, roots[i].programFiles);
    }
}

int Places(Search::Root *roots)
{
    static wchar_t local[MAX_PATH], roaming[MAX_PATH], programs[MAX_PATH],
        programs64[MAX_PATH], desktop[MAX_PATH], documents[MAX_PATH];
    const struct {
        int csidl;
        wchar_t *path;
    } folders[] = {
        {CSIDL_LOCAL_APPDATA, local},       {CSIDL_APPDATA, roaming},
        {CSIDL_PROGRAM_FILESX86, programs}, {CSIDL_DESKTOPDIRECTORY, desktop},
        {CSIDL_PERSONAL, documents},
    };
    for (const auto &folder : folders)
        if (FAILED(SHGetFolderPathW(nullptr, folder.csidl, nullptr, 0, folder.path)))
            folder.path[0] = 0;
    // A 32-bit program is given the 32-bit Program Files; the 64-bit one is in the
    // environment on 64-bit Windows.
    DWORD length = GetEnvironmentVariableW(L"ProgramW6432", programs64, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || lstrcmpiW(programs, programs64) == 0)
        programs64[0] = 0;
    // Documents before the Desktop: where both are one folder (as on Wine), a file found is
    // named as the user keeps it.
    const Search::Root places[kPlaces] = {
        {local, false},     {roaming, false},   {programs, true},
        {programs64, true}, {documents, false}, {desktop, false},
    };
    int count = 0;
    for (const auto &place : places)
        if (place.path[0])
            roots[count++] = place;
    return count;
}

void Search::RunInPlaces()
{
    Search::Root roots[kPlaces];
    int count = Places(roots);
    RunWithin(roots, count, budget_);
}

// path holds a folder of `length` characters; the buffer is reused below it.
void Search::Walk(wchar_t *path, int length, int depth, bool programFiles)
{
    if (OutOfTime() || length + 2 >= MAX_PATH)
        return;
    path[length] = 0;
    if (lstrcmpiW(path, temp_) == 0)
        return;
    lstrcpyW(path + length, L"\\*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (OutOfTime())
            break;
        const wchar_t *name = data.cFileName;
        int nameLength = lstrlenW(name);
        if (length + 1 + nameLength >= MAX_PATH)
            continue;
        path[length] = L'\\';
        lstrcpyW(path + length + 1, name);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!Dots(name) && depth < kDepth &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                Walk(path, length + 1 + nameLength, depth + 1, programFiles);
        } else if (CompareStringOrdinal(name, -1, kName, -1, TRUE) == CSTR_EQUAL) {
            Add(path, data.ftLastWriteTime, programFiles);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

DWORD WINAPI Search::Thread(void *self)
{
    auto *search = static_cast<Search *>(self);
    search->Run(search->roots_, search->rootCount_);
    // The thread held its library, which its caller may let go of before the thread ends.
    FreeLibraryAndExitThread(search->module_, 0);
    return 0;
}

bool Search::RunWithin(const Root *roots, int count, DWORD ms)
{
    rootCount_ = count < kPlaces ? count : kPlaces;
    for (int i = 0; i < rootCount_; ++i) {
        lstrcpynW(rootPaths_[i], roots[i].path ? roots[i].path : L"", MAX_PATH);
        roots_[i] = {rootPaths_[i], roots[i].programFiles};
    }
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<const wchar_t *>(&Search::Thread), &module_))
        thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
    if (!thread_ && module_)
        FreeLibrary(module_);
    if (!thread_) {
        Run(roots_, rootCount_);
        return finished_;
    }
    if (WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0)
        return finished_;
    // One call of the platform may take longer than the whole budget: what was found by now
    // is the answer, and the thread adds nothing more.
    EnterCriticalSection(&lock_);
    stopped_ = true;
    finished_ = false;
    LeaveCriticalSection(&lock_);
    return false;
}

Search::~Search()
{
    if (thread_) {
        EnterCriticalSection(&lock_);
        stopped_ = true;
        LeaveCriticalSection(&lock_);
        bool ended = WaitForSingleObject(thread_, kEndMs) == WAIT_OBJECT_0;
        CloseHandle(thread_);
        // A thread still inside one call of the platform takes the lock once more as it
        // comes back: the lock stays for it.
        if (!ended)
            return;
    }
    DeleteCriticalSection(&lock_);
}

// What touches the disk is done outside the lock, which the deadline takes: only the search
// writes the list, so it reads the list without it.
void Search::Add(const wchar_t *path, FILETIME changed, bool programFiles)
{
    wchar_t redirected[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA copy;
    // C:\Program Files\X\SarveDB.dat -> %LOCALAPPDATA%\VirtualStore\Program Files\X\...
    if (programFiles && store_[0] && path[1] == L':' &&
        lstrlenW(store_) + lstrlenW(path + 2) < MAX_PATH) {
        lstrcpyW(redirected, store_);
        lstrcatW(redirected, path + 2);
        if (GetFileAttributesExW(redirected, GetFileExInfoStandard, &copy) &&
            !(copy.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            path = redirected;
            changed = copy.ftLastWriteTime;
        }
    }
    // One file reached by two names (a user's folders may both lead to one place) is one.
    for (int i = 0; i < count_; ++i)
        if (CompareStringOrdinal(found_[i].path, -1, path, -1, TRUE) == CSTR_EQUAL ||
            SameFolder(found_[i].path, path))
            return;
    EnterCriticalSection(&lock_);
    if (!stopped_)
        Keep(path, changed);
    LeaveCriticalSection(&lock_);
}

void Search::Keep(const wchar_t *path, FILETIME changed)
{
    // A full list keeps the newest: the oldest goes for a newer one.
    int slot = count_;
    if (count_ == kMostFound) {
        slot = order_[count_ - 1];
        if (CompareFileTime(&found_[slot].changed, &changed) >= 0)
            return;
        --count_;
    }
    lstrcpyW(found_[slot].path, path);
    found_[slot].changed = changed;
    // order_ keeps the most recently changed first.
    int at = count_;
    while (at > 0 && CompareFileTime(&found_[order_[at - 1]].changed, &changed) < 0) {
        order_[at] = order_[at - 1];
        --at;
    }
    order_[at] = slot;
    ++count_;
}

bool DescribeFile(const wchar_t *file, DWORD *lines, wchar_t *changed, int size)
{
    Handle handle(CreateFileW(file, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.ok())
        return false;
    static BYTE piece[65536];
    DWORD got = 0;
    BYTE last = '\n';
    bool read = true, afterCR = false;
    *lines = 0;
    while ((read = ReadFile(handle.get(), piece, sizeof(piece), &got, nullptr)) && got > 0) {
        *lines += (DWORD)zantro::CountLineEnds((const char *)piece, got, &afterCR);
        last = piece[got - 1];
    }
    FILETIME written, local;
    SYSTEMTIME time;
    if (!read || !GetFileTime(handle.get(), nullptr, nullptr, &written))
        return false;
    if (last != '\n' && last != '\r')
        ++*lines;
    if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &time))
        return false;
    int date = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, changed, size);
    if (date == 0 || date >= size)
        return false;
    changed[date - 1] = L' ';
    return GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, changed + date,
                          size - date) != 0;
}

} // namespace plugin
