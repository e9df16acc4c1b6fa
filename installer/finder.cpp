/*
 * finder.dll, the installer's plug-in that looks for the patrol database: the files named
 * SarveDB.dat in the places where patrol programs keep their data (the user's Documents,
 * Desktop, AppData\Roaming and AppData\Local, and the Program Files folders), a few folders
 * deep and for a bounded time. Folders that cannot be read, links to other folders and the
 * temporary folder (where copies come and go) are passed over.
 *
 * A program of the older kind that writes into its own folder under Program Files is, for a
 * standard user, redirected by Windows to a copy under %LOCALAPPDATA%\VirtualStore: once that
 * copy exists it is the file that the program reads and writes, and it stands for both.
 *
 * finder::FindDatabases pushes the files found, the most recently changed on top, and then
 * their number on top of them. finder::UserHostsHidden pushes the browsers that a policy of
 * this computer keeps from helpers registered for one user, such as zantro's ("Chrome",
 * "Edge", "Chrome, Edge"), or an empty text. No C runtime: the system DLLs alone.
 */
#include <windows.h>
#include <shlobj.h>

namespace {

// The installer's stack, as it hands it to a plug-in: each item holds string_size characters.
struct StackItem {
    StackItem *next;
    wchar_t text[1];
};

constexpr int kDepth = 3;          // folders below a starting folder
constexpr DWORD kBudgetMs = 300;   // for the whole search
constexpr int kMostFound = 16;
constexpr wchar_t kName[] = L"SarveDB.dat";

void PushText(StackItem **stack, int size, const wchar_t *text)
{
    auto *item =
        static_cast<StackItem *>(GlobalAlloc(GPTR, sizeof(StackItem) + size * sizeof(wchar_t)));
    if (!item)
        return;
    lstrcpynW(item->text, text, size);
    item->next = *stack;
    *stack = item;
}

// Whether a policy keeps the browser from helpers registered for one user:
// NativeMessagingUserLevelHosts 0, set for the computer or for the user (the computer's wins).
bool UserHostsHidden(const wchar_t *policies)
{
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
    for (HKEY root : roots) {
        DWORD value = 1, size = sizeof(value), type = 0;
        if (RegGetValueW(root, policies, L"NativeMessagingUserLevelHosts", RRF_RT_DWORD, &type,
                         &value, &size) == ERROR_SUCCESS)
            return value == 0;
    }
    return false;
}

struct Found {
    wchar_t path[MAX_PATH];
    FILETIME changed;
};
Found found[kMostFound]; // too large for the stack

class Search {
public:
    Search() : start_(GetTickCount()) { store_[0] = 0; }

    void Run()
    {
        DWORD length = GetTempPathW(MAX_PATH, temp_);
        if (length == 0 || length >= MAX_PATH)
            temp_[0] = 0;
        else if (temp_[length - 1] == L'\\')
            temp_[length - 1] = 0;
        wchar_t store[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, store)))
            store[0] = 0;
        if (store[0] && lstrlenW(store) + lstrlenW(L"\\VirtualStore") < MAX_PATH) {
            lstrcpyW(store_, store);
            lstrcatW(store_, L"\\VirtualStore");
        }
        FromFolder(CSIDL_PERSONAL, false);
        FromFolder(CSIDL_DESKTOPDIRECTORY, false);
        FromFolder(CSIDL_APPDATA, false);
        // A 32-bit program is given the 32-bit Program Files; the 64-bit one is in the
        // environment on 64-bit Windows.
        wchar_t programs[MAX_PATH], programs64[MAX_PATH];
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programs)))
            FromPath(programs, true);
        else
            programs[0] = 0;
        length = GetEnvironmentVariableW(L"ProgramW6432", programs64, MAX_PATH);
        if (length && length < MAX_PATH && lstrcmpiW(programs, programs64) != 0)
            FromPath(programs64, true);
        if (store[0])
            FromPath(store, false);
    }

    // Oldest first, so that the newest ends on top, then the number.
    void Push(StackItem **stack, int size) const
    {
        for (int i = count_; i-- > 0;)
            PushText(stack, size, found[order_[i]].path);
        wchar_t number[16];
        wsprintfW(number, L"%d", count_);
        PushText(stack, size, number);
    }

private:

    void FromFolder(int csidl, bool program_files)
    {
        wchar_t path[MAX_PATH];
        if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)))
            FromPath(path, program_files);
    }

    void FromPath(const wchar_t *root, bool program_files)
    {
        wchar_t path[MAX_PATH];
        lstrcpynW(path, root, MAX_PATH);
        Walk(path, lstrlenW(path), 0, program_files);
    }

    // path holds a folder of `length` characters; the buffer is reused below it.
    void Walk(wchar_t *path, int length, int depth, bool program_files)
    {
        if (GetTickCount() - start_ > kBudgetMs || length + 2 >= MAX_PATH)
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
            const wchar_t *name = data.cFileName;
            int name_length = lstrlenW(name);
            if (length + 1 + name_length >= MAX_PATH)
                continue;
            path[length] = L'\\';
            lstrcpyW(path + length + 1, name);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                bool dots = name[0] == L'.' &&
                            (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
                if (!dots && depth < kDepth &&
                    !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    Walk(path, length + 1 + name_length, depth + 1, program_files);
            } else if (lstrcmpiW(name, kName) == 0) {
                Add(path, data.ftLastWriteTime, program_files);
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }

    void Add(const wchar_t *path, FILETIME changed, bool program_files)
    {
        wchar_t redirected[MAX_PATH];
        WIN32_FILE_ATTRIBUTE_DATA copy;
        // C:\Program Files\X\SarveDB.dat -> %LOCALAPPDATA%\VirtualStore\Program Files\X\...
        if (program_files && store_[0] && path[1] == L':' &&
            lstrlenW(store_) + lstrlenW(path + 2) < MAX_PATH) {
            lstrcpyW(redirected, store_);
            lstrcatW(redirected, path + 2);
            if (GetFileAttributesExW(redirected, GetFileExInfoStandard, &copy) &&
                !(copy.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                path = redirected;
                changed = copy.ftLastWriteTime;
            }
        }
        for (int i = 0; i < count_; ++i)
            if (lstrcmpiW(found[i].path, path) == 0)
                return;
        if (count_ == kMostFound)
            return;
        lstrcpyW(found[count_].path, path);
        found[count_].changed = changed;
        // order_ keeps the most recently changed first.
        int at = count_;
        while (at > 0 && CompareFileTime(&found[order_[at - 1]].changed, &changed) < 0) {
            order_[at] = order_[at - 1];
            --at;
        }
        order_[at] = count_++;
    }

    DWORD start_;
    wchar_t temp_[MAX_PATH];
    wchar_t store_[MAX_PATH];
    int order_[kMostFound];
    int count_ = 0;
};

} // namespace

extern "C" __declspec(dllexport) void __cdecl FindDatabases(HWND, int string_size, wchar_t *,
                                                            StackItem **stack, void *)
{
    Search search;
    search.Run();
    search.Push(stack, string_size);
}

extern "C" __declspec(dllexport) void __cdecl UserHostsHidden(HWND, int string_size, wchar_t *,
                                                              StackItem **stack, void *)
{
    const struct {
        const wchar_t *name, *policies;
    } browsers[] = {
        {L"Chrome", L"Software\\Policies\\Google\\Chrome"},
        {L"Edge", L"Software\\Policies\\Microsoft\\Edge"},
    };
    wchar_t hidden[32] = L"";
    for (const auto &browser : browsers) {
        if (!UserHostsHidden(browser.policies))
            continue;
        if (hidden[0])
            lstrcatW(hidden, L", ");
        lstrcatW(hidden, browser.name);
    }
    PushText(stack, string_size, hidden);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void *)
{
    return TRUE;
}
