/*
 * finder.dll, the installer's plug-in: what the installer decides, for its script to call.
 * Each function takes its arguments from the installer's stack, the first on top, and pushes
 * its results, as its comment says, the last named on top ("1" and "0" for yes and no).
 */
#include "finder.h"

#include <new>

namespace {

// The installer's stack, as it hands it to a plug-in: each item holds string_size characters.
struct StackItem {
    StackItem *next;
    wchar_t text[1];
};

struct Stack {
    StackItem **top;
    int size;

    void Push(const wchar_t *text)
    {
        auto *item = static_cast<StackItem *>(
            GlobalAlloc(GPTR, sizeof(StackItem) + size * sizeof(wchar_t)));
        if (!item)
            return;
        lstrcpynW(item->text, text, size);
        item->next = *top;
        *top = item;
    }
    void Push(bool yes) { Push(yes ? L"1" : L"0"); }
    void Push(int number)
    {
        wchar_t text[16];
        wsprintfW(text, L"%d", number);
        Push(text);
    }
    // An empty text when the stack is empty.
    void Pop(wchar_t *text)
    {
        text[0] = 0;
        StackItem *item = *top;
        if (!item)
            return;
        lstrcpynW(text, item->text, finder::kTextSize);
        *top = item->next;
        GlobalFree(item);
    }
};

// Each call's texts: too large for the plug-in's stack.
wchar_t first[finder::kTextSize], second[finder::kTextSize], result[finder::kTextSize];
finder::Options options;
alignas(finder::Search) unsigned char searchSpace[sizeof(finder::Search)];

} // namespace

#define FINDER_FUNCTION(name)                                                                  \
    static void name##Body(Stack &stack);                                                      \
    extern "C" __declspec(dllexport) void __cdecl name(HWND, int size, wchar_t *,             \
                                                      StackItem **top, void *)                 \
    {                                                                                          \
        Stack stack = {top, size};                                                             \
        name##Body(stack);                                                                     \
    }                                                                                          \
    static void name##Body(Stack &stack)

// Pushes the files found (each SarveDB.dat, the most recently changed on top), their number,
// and whether the search finished in its time.
FINDER_FUNCTION(FindDatabases)
{
    wchar_t store[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", store, MAX_PATH);
    if (length == 0 || length + lstrlenW(L"\\VirtualStore") >= MAX_PATH)
        store[0] = 0;
    else
        lstrcatW(store, L"\\VirtualStore");
    auto *search = new (searchSpace) finder::Search(store);
    search->RunInPlaces();
    for (int i = search->count(); i-- > 0;)
        stack.Push(search->at(i).path);
    stack.Push(search->count());
    stack.Push(search->finished());
}

// FILE: pushes its number of lines and its last change, or two empty texts.
FINDER_FUNCTION(DescribeFile)
{
    stack.Pop(first);
    DWORD lines = 0;
    if (!finder::DescribeFile(first, &lines, result, finder::kTextSize)) {
        stack.Push(L"");
        stack.Push(L"");
        return;
    }
    stack.Push(static_cast<int>(lines));
    stack.Push(result);
}

// PATH: pushes the whole folder, or an empty text.
FINDER_FUNCTION(WholeFolder)
{
    stack.Pop(first);
    if (!finder::WholeFolder(first, result))
        result[0] = 0;
    stack.Push(result);
}

// A B: pushes whether they are one folder.
FINDER_FUNCTION(SameFolder)
{
    stack.Pop(first);
    stack.Pop(second);
    stack.Push(finder::SameFolder(first, second));
}

// FOLDER: pushes the outermost of its folders that is not there, or an empty text.
FINDER_FUNCTION(FirstMissing)
{
    stack.Pop(first);
    finder::FirstMissing(first, result);
    stack.Push(result);
}

// FOLDER TOP: removes the empty folders from FOLDER up to TOP.
FINDER_FUNCTION(RemoveMadeFolders)
{
    stack.Pop(first);
    stack.Pop(second);
    finder::RemoveMadeFolders(first, second);
}

// FOLDER: pushes whether it holds an install of zantro's.
FINDER_FUNCTION(HoldsInstall)
{
    stack.Pop(first);
    stack.Push(finder::HoldsInstall(first));
}

// A B: pushes whether the two files hold the same bytes.
FINDER_FUNCTION(SameContents)
{
    stack.Pop(first);
    stack.Pop(second);
    stack.Push(finder::SameContents(first, second));
}

// Pushes the command line's folder (/D=), whether it was given, its database (/DB=), whether
// it was given, whether /S was, the option that was not read, and how it was read (0, or an
// OptionsFault).
FINDER_FUNCTION(ReadOptions)
{
    finder::OptionsFault fault = finder::ReadOptions(GetCommandLineW(), &options);
    stack.Push(options.folder);
    stack.Push(options.hasFolder);
    stack.Push(options.database);
    stack.Push(options.hasDatabase);
    stack.Push(options.silent);
    stack.Push(options.fault);
    stack.Push(static_cast<int>(fault));
}

// FILE: saves zantro's registration for this user there; pushes whether it was saved.
FINDER_FUNCTION(SaveRegistration)
{
    stack.Pop(first);
    stack.Push(finder::SaveRegistration(first));
}

// FILE: gives back the registration saved there; pushes whether all of it came back.
FINDER_FUNCTION(RestoreRegistration)
{
    stack.Pop(first);
    stack.Push(finder::RestoreRegistration(first));
}

// Removes zantro's registration for this user; pushes whether none of it is left.
FINDER_FUNCTION(RemoveRegistration)
{
    stack.Push(finder::RemoveRegistration());
}

// KEY: pushes whether that key is there under HKEY_CURRENT_USER.
FINDER_FUNCTION(UserKeyExists)
{
    stack.Pop(first);
    HKEY key;
    bool exists = RegOpenKeyExW(HKEY_CURRENT_USER, first, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (exists)
        RegCloseKey(key);
    stack.Push(exists);
}

// Pushes the browsers that a policy of this computer keeps from helpers registered for one
// user, such as zantro's ("Chrome", "Edge", "Chrome, Edge"), or an empty text.
FINDER_FUNCTION(UserHostsHidden)
{
    const struct {
        const wchar_t *name, *policies;
    } browsers[] = {
        {L"Chrome", L"Software\\Policies\\Google\\Chrome"},
        {L"Edge", L"Software\\Policies\\Microsoft\\Edge"},
    };
    result[0] = 0;
    for (const auto &browser : browsers) {
        if (!finder::UserHostsHidden(browser.policies))
            continue;
        if (result[0])
            lstrcatW(result, L", ");
        lstrcatW(result, browser.name);
    }
    stack.Push(result);
}

// The uninstaller's last step, run by rundll32 from a copy of this file as
// "rundll32 COPY,RemoveAfterExit PID FOLDER": an uninstaller run in place keeps its own file
// open, so once that process has ended (within a minute), FOLDER\uninstall.exe goes, and then
// FOLDER while it is empty.
extern "C" __declspec(dllexport) void CALLBACK RemoveAfterExitW(HWND, HINSTANCE, wchar_t *line,
                                                                int)
{
    DWORD pid = 0;
    for (; *line >= L'0' && *line <= L'9'; ++line)
        pid = pid * 10 + (*line - L'0');
    while (*line == L' ')
        ++line;
    if (!pid || !*line || lstrlenW(line) + lstrlenW(L"\\uninstall.exe") >= finder::kTextSize)
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
        WaitForSingleObject(process, 60000);
        CloseHandle(process);
    }
    wsprintfW(result, L"%s\\uninstall.exe", line);
    // The process's last handles may close a moment after it ends.
    for (int tries = 0; tries < 50 && !DeleteFileW(result) && GetLastError() != ERROR_FILE_NOT_FOUND;
         ++tries)
        Sleep(100);
    RemoveDirectoryW(line);
}

bool finder::UserHostsHidden(const wchar_t *policies)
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

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void *)
{
    return TRUE;
}
