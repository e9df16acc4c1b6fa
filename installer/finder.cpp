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

// What the installer hands a plug-in beside its stack. Of it, the plug-in uses the call that
// keeps it loaded until the installer ends: otherwise the installer lets go of it after each
// call, and a call that finds it loaded still (held by something of its own, such as the
// search's thread) takes it without a reference and lets go of it all the same, so that the
// library would go from under a thread still running in it.
struct Installer {
    void *flags;
    int(__stdcall *executeCodeSegment)(int, HWND);
    void(__stdcall *validateFilename)(wchar_t *);
    int(__stdcall *registerPluginCallback)(HMODULE, UINT_PTR(__cdecl *)(int));
};
// The installer's message to a plug-in kept loaded, just before it is let go of.
constexpr int kUnload = 0;

// Each call's texts: too large for the plug-in's stack.
wchar_t first[finder::kTextSize], result[finder::kTextSize];
finder::Options options;
Installer *installer;
alignas(finder::Search) unsigned char searchSpace[sizeof(finder::Search)];
finder::Search *search;

// As the installer ends: the search is stopped and its thread waited for, within the search's
// own bound.
UINT_PTR __cdecl Unloading(int message)
{
    if (message == kUnload && search) {
        search->~Search();
        search = nullptr;
    }
    return 0;
}

// Keeps this library loaded until the installer ends, where the installer can.
void KeepLoaded()
{
    HMODULE self;
    if (installer && installer->registerPluginCallback &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const wchar_t *>(&Unloading), &self))
        installer->registerPluginCallback(self, Unloading);
}

} // namespace

#define FINDER_FUNCTION(name)                                                                  \
    static void name##Body(Stack &stack);                                                      \
    extern "C" __declspec(dllexport) void __cdecl name(HWND, int size, wchar_t *,             \
                                                      StackItem **top, Installer *extra)       \
    {                                                                                          \
        Stack stack = {top, size};                                                             \
        installer = extra;                                                                     \
        name##Body(stack);                                                                     \
    }                                                                                          \
    static void name##Body(Stack &stack)

// Pushes the files found (each SarveDB.dat, the most recently changed on top), their number,
// and whether the search finished in its time. The search runs once; a second call gives its
// answer again.
FINDER_FUNCTION(FindDatabases)
{
    if (!search) {
        KeepLoaded();
        wchar_t store[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", store, MAX_PATH);
        if (length == 0 || length + lstrlenW(L"\\VirtualStore") >= MAX_PATH)
            store[0] = 0;
        else
            lstrcatW(store, L"\\VirtualStore");
        search = new (searchSpace) finder::Search(store);
        search->RunInPlaces();
    }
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

// PATH: pushes the whole path and why it is no patrol database (0 when it is one).
FINDER_FUNCTION(CheckDatabase)
{
    stack.Pop(first);
    int fault = finder::CheckDatabase(first, result);
    stack.Push(result);
    stack.Push(fault);
}

// FOLDER: pushes the whole folder and why it cannot be the install folder (0 when it can).
FINDER_FUNCTION(CheckFolder)
{
    stack.Pop(first);
    int fault = finder::CheckFolder(first, result);
    stack.Push(result);
    stack.Push(fault);
}

// FOLDER: pushes another program's file there (or an empty text), whether the earlier install
// is in this folder, and the earlier install's folder (or an empty text).
FINDER_FUNCTION(FindEarlier)
{
    static finder::Earlier earlier;
    stack.Pop(first);
    finder::FindEarlier(first, &earlier);
    stack.Push(earlier.foreign);
    stack.Push(earlier.same);
    stack.Push(earlier.folder);
}

// FOLDER, as the uninstaller has it: pushes the folder of its command line's _?=, and whether
// a /S stood after it.
FINDER_FUNCTION(UninstallFolder)
{
    stack.Pop(first);
    bool silent = finder::UninstallFolder(GetCommandLineW(), first, result);
    stack.Push(result);
    stack.Push(silent);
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

namespace {

alignas(finder::Steps) unsigned char stepsSpace[sizeof(finder::Steps)];
wchar_t folder[finder::kTextSize], database[finder::kTextSize], files[finder::kTextSize],
    work[finder::kTextSize], version[64], chromeStore[64], edgeStore[64];

bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Pushes how many of the steps done could not be undone, what failed (a path or a key, or an
// empty text), whether it is the browsers' helper, and the status.
void PushOutcome(Stack &stack, const finder::Steps &steps, const finder::Outcome &outcome)
{
    stack.Push(outcome.undoFailed);
    const wchar_t *what = outcome.failed >= 0 ? steps.at(outcome.failed).path : L"";
    const wchar_t helper[] = L"\\zantro-host.exe";
    int length = lstrlenW(what), helperLength = lstrlenW(helper);
    stack.Push(what);
    stack.Push(length >= helperLength &&
               CompareStringOrdinal(what + length - helperLength, -1, helper, -1, TRUE) ==
                   CSTR_EQUAL);
    stack.Push(static_cast<int>(outcome.status));
}

} // namespace

// Takes this run's turn (another install or uninstall of zantro's ends first, within
// kOtherRunMs), then undoes, or finishes, a run that was stopped. Pushes how many of the stopped
// run's steps could not be undone, whether there was one, and the status: 0, kOtherRun, or
// kNoFolder where the installer's own folder cannot be named.
FINDER_FUNCTION(BeginRun)
{
    finder::Recovery recovery = {false, 0};
    int status = finder::kDone;
    if (!finder::TakeTurn())
        status = finder::kOtherRun;
    else if (!finder::RunFolder(work))
        status = finder::kNoFolder;
    else
        recovery = (new (stepsSpace) finder::Steps(work))->Recover();
    stack.Push(recovery.undoFailed);
    stack.Push(recovery.found);
    stack.Push(status);
}

// FOLDER DATABASE FILES VERSION CHROME_STORE_ID EDGE_STORE_ID: installs (or upgrades) from the
// files in FILES, keeping its record in the installer's own folder. Pushes whether the
// extension's files changed, then as PushOutcome.
FINDER_FUNCTION(Install)
{
    wchar_t *texts[] = {folder, database, files};
    for (wchar_t *text : texts)
        stack.Pop(text);
    stack.Pop(first);
    lstrcpynW(version, first, ARRAYSIZE(version));
    stack.Pop(first);
    lstrcpynW(chromeStore, first, ARRAYSIZE(chromeStore));
    stack.Pop(first);
    lstrcpynW(edgeStore, first, ARRAYSIZE(edgeStore));
    bool runFolder = finder::RunFolder(work);
    auto *steps = new (stepsSpace) finder::Steps(work);
    finder::Outcome outcome = {finder::kDone, -1, 0, 0};
    static wchar_t wholeFolder[finder::kTextSize], wholeDatabase[finder::kTextSize];
    if (!runFolder)
        outcome.status = finder::kNoFolder;
    else if (finder::CheckDatabase(database, wholeDatabase) != 0)
        outcome.status = finder::kNoDatabase;
    else if (finder::CheckFolder(folder, wholeFolder) != 0)
        outcome.status = finder::kNoFolder;
    else {
        finder::InstallRequest install = {wholeFolder, wholeDatabase, files, version,
                                          chromeStore, edgeStore, Is64BitWindows()};
        outcome.status = finder::PlanInstall(install, steps);
        if (outcome.status == finder::kDone)
            outcome = steps->Run();
    }
    stack.Push(outcome.status == finder::kDone && finder::ExtensionChanged(*steps, files));
    PushOutcome(stack, *steps, outcome);
}

// FOLDER CHROME_STORE_ID EDGE_STORE_ID: removes the install in FOLDER, all of it or nothing;
// the uninstaller's own file there stays, for RemoveAfterExit. Pushes as PushOutcome.
FINDER_FUNCTION(Uninstall)
{
    stack.Pop(folder);
    stack.Pop(first);
    lstrcpynW(chromeStore, first, ARRAYSIZE(chromeStore));
    stack.Pop(first);
    lstrcpynW(edgeStore, first, ARRAYSIZE(edgeStore));
    static wchar_t running[finder::kTextSize];
    DWORD length = GetModuleFileNameW(nullptr, running, finder::kTextSize);
    if (length == 0 || length >= static_cast<DWORD>(finder::kTextSize))
        running[0] = 0;
    bool runFolder = finder::RunFolder(work);
    auto *steps = new (stepsSpace) finder::Steps(work);
    finder::Outcome outcome = {finder::kDone, -1, 0, 0};
    outcome.status = runFolder ? finder::PlanUninstall(folder, running, chromeStore, edgeStore,
                                                       steps)
                               : finder::kNoFolder;
    if (outcome.status == finder::kDone)
        outcome = steps->Run();
    PushOutcome(stack, *steps, outcome);
}

// CHROME_STORE_ID EDGE_STORE_ID (either may be empty): pushes whether the finish page shows
// the extension folder, whether one line says both, then Edge's line and Chrome's
// (finder::BrowserLine), as a policy of this computer or the user's hides zantro's helper for
// this user and the machine's install registers none.
FINDER_FUNCTION(FinishLines)
{
    stack.Pop(first);
    bool chromeStore = first[0] != 0;
    stack.Pop(first);
    bool edgeStore = first[0] != 0;
    finder::FinishLines lines =
        finder::Finish(finder::HelperHidden(finder::kChrome), finder::HelperHidden(finder::kEdge),
                       chromeStore, edgeStore);
    stack.Push(lines.folder);
    stack.Push(lines.together);
    stack.Push(static_cast<int>(lines.edge));
    stack.Push(static_cast<int>(lines.chrome));
}

// PATH MOST: pushes the path as a page shows it in MOST characters at most.
FINDER_FUNCTION(ShortenPath)
{
    stack.Pop(first);
    static wchar_t most[16];
    stack.Pop(most);
    int count = 0;
    for (const wchar_t *p = most; *p >= L'0' && *p <= L'9'; ++p)
        count = count * 10 + (*p - L'0');
    finder::ShortenPath(first, count, result);
    stack.Push(result);
}

// Pushes the folder of zantro's install for every user of this computer, or "" where there is
// none: the pages say that it is there.
FINDER_FUNCTION(MachineInstall)
{
    wchar_t folder[MAX_PATH];
    finder::MachineInstall(folder);
    stack.Push(folder);
}

// FOLDER TOP: before the uninstall's steps, where the uninstaller runs in place from the
// install that the entry names, starts what removes its own file once its process has ended:
// a copy of this library, in the installer's own folder, run by rundll32 as
// "COPY,RemoveAfterExit PID FOLDER|TOP". Pushes whether it started.
FINDER_FUNCTION(StartRemover)
{
    stack.Pop(folder);
    static wchar_t top[finder::kTextSize], self[MAX_PATH], copy[finder::kTextSize],
        line[3 * finder::kTextSize];
    stack.Pop(top);
    HMODULE module = nullptr;
    bool started = false;
    wchar_t system[MAX_PATH];
    UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    // Only the uninstaller of the install that the entry names, run from that install.
    static wchar_t recorded[finder::kTextSize], running[finder::kTextSize];
    DWORD length = GetModuleFileNameW(nullptr, running, finder::kTextSize);
    bool inPlace = length && length < static_cast<DWORD>(finder::kTextSize) &&
                   lstrlenW(folder) + 16 < finder::kTextSize;
    if (inPlace) {
        wsprintfW(copy, L"%s\\uninstall.exe", folder);
        inPlace = finder::RecordedInstall(recorded) && finder::SameFolder(recorded, folder) &&
                  finder::SameFolder(copy, running);
    }
    if (inPlace && finder::RunFolder(work) && lstrlenW(work) + 32 < finder::kTextSize &&
        systemLength && systemLength < MAX_PATH &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const wchar_t *>(&Unloading), &module) &&
        GetModuleFileNameW(module, self, MAX_PATH) < MAX_PATH) {
        CreateDirectoryW(work, nullptr);
        // One copy is left at most: an earlier remover ends a moment after its uninstaller,
        // and its copy is taken again once it has; one that is still running is passed by,
        // and such a copy goes with the next uninstall.
        for (int n = 1; n < 4; ++n) {
            wsprintfW(copy, L"%s\\remover%d.dll", work, n);
            DeleteFileW(copy);
        }
        for (int n = 0; n < 4 && !started; ++n) {
            wsprintfW(copy, n ? L"%s\\remover%d.dll" : L"%s\\remover.dll", work, n);
            bool copied = CopyFileW(self, copy, FALSE) != FALSE;
            for (int tries = 0; !copied && n == 0 && tries < 20; ++tries) {
                Sleep(100);
                copied = CopyFileW(self, copy, FALSE) != FALSE;
            }
            if (!copied)
                continue;
            wsprintfW(line, L"\"%s\\rundll32.exe\" \"%s\",RemoveAfterExit %lu %s|%s", system,
                      copy, GetCurrentProcessId(), folder, top);
            STARTUPINFOW startup = {};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION process;
            if (lstrlenW(line) < 3 * finder::kTextSize - 1 &&
                CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process)) {
                CloseHandle(process.hThread);
                CloseHandle(process.hProcess);
                started = true;
            }
        }
    }
    stack.Push(started);
}

// The uninstaller's last step, run by rundll32 as StartRemover says: an uninstaller run in
// place keeps its own file open, so once that process has ended (within an hour), and after
// any run that the user started meanwhile, FOLDER\uninstall.exe goes, and then FOLDER and the
// folders above it up to TOP (those the install made), each while empty; unless the install is
// there still (the uninstall failed, or was stopped and given back).
extern "C" __declspec(dllexport) void CALLBACK RemoveAfterExitW(HWND, HINSTANCE, wchar_t *line,
                                                                int)
{
    DWORD pid = 0;
    for (; *line >= L'0' && *line <= L'9'; ++line)
        pid = pid * 10 + (*line - L'0');
    while (*line == L' ')
        ++line;
    static wchar_t top[finder::kTextSize], recorded[finder::kTextSize];
    top[0] = 0;
    for (wchar_t *p = line; *p; ++p)
        if (*p == L'|') {
            *p = 0;
            lstrcpynW(top, p + 1, finder::kTextSize);
            break;
        }
    if (!pid || !*line || lstrlenW(line) + lstrlenW(L"\\uninstall.exe") >= finder::kTextSize)
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
        WaitForSingleObject(process, 3600000);
        CloseHandle(process);
    }
    // The uninstaller's turn is this one's once it has ended; a run that it was stopped in is
    // given back or finished first.
    if (!finder::TakeTurn() || !finder::RunFolder(work))
        return;
    (new (stepsSpace) finder::Steps(work))->Recover();
    if (finder::RecordedInstall(recorded) && finder::SameFolder(recorded, line))
        return;
    wsprintfW(result, L"%s\\uninstall.exe", line);
    // The process's last handles may close a moment after it ends.
    for (int tries = 0; tries < 50 && !DeleteFileW(result) && GetLastError() != ERROR_FILE_NOT_FOUND;
         ++tries)
        Sleep(100);
    if (top[0])
        finder::RemoveMadeFolders(line, top);
    else
        RemoveDirectoryW(line);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void *)
{
    return TRUE;
}
