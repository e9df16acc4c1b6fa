/*
 * plugin.dll, the installer's plug-in: what the installer decides, for its script to call.
 * Each function takes its arguments from the installer's stack, the first on top, and pushes
 * its results, as its comment says, the last named on top ("1" and "0" for yes and no).
 */
#include "folders.h"
#include "options.h"
#include "plan.h"
#include "run.h"
#include "search.h"
#include "stack.h"
#include "steps.h"

#include <new>

namespace {

// Each call's texts: too large for the plug-in's stack.
wchar_t first[plugin::kTextSize], result[plugin::kTextSize];
plugin::Options options;
alignas(plugin::Search) unsigned char searchSpace[sizeof(plugin::Search)];
plugin::Search *search;

// As the installer ends: the search is stopped and its thread waited for, within the search's
// own bound.
UINT_PTR __cdecl Unloading(int message)
{
    if (message == plugin::kUnload && search) {
        search->~Search();
        search = nullptr;
    }
    return 0;
}

} // namespace

// Pushes the files found (each SarveDB.dat, the most recently changed on top), their number,
// and whether the search finished in its time. The search runs once; a second call gives its
// answer again.
PLUGIN_FUNCTION(FindDatabases)
{
    if (!search) {
        plugin::KeepLoaded(Unloading);
        wchar_t store[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", store, MAX_PATH);
        if (length == 0 || length + lstrlenW(L"\\VirtualStore") >= MAX_PATH)
            store[0] = 0;
        else
            lstrcatW(store, L"\\VirtualStore");
        search = new (searchSpace) plugin::Search(store);
        search->RunInPlaces();
    }
    for (int i = search->count(); i-- > 0;)
        stack.Push(search->at(i).path);
    stack.Push(search->count());
    stack.Push(search->finished());
}

// FILE: pushes its number of lines and its last change, or two empty texts.
PLUGIN_FUNCTION(DescribeFile)
{
    stack.Pop(first);
    DWORD lines = 0;
    if (!plugin::DescribeFile(first, &lines, result, plugin::kTextSize)) {
        stack.Push(L"");
        stack.Push(L"");
        return;
    }
    stack.Push(static_cast<int>(lines));
    stack.Push(result);
}

// PATH: pushes the whole path and why it is no patrol database (0 when it is one).
PLUGIN_FUNCTION(CheckDatabase)
{
    stack.Pop(first);
    int fault = plugin::CheckDatabase(first, result);
    stack.Push(result);
    stack.Push(fault);
}

// FOLDER: pushes the whole folder and why it cannot be the install folder (0 when it can).
PLUGIN_FUNCTION(CheckFolder)
{
    stack.Pop(first);
    int fault = plugin::CheckFolder(first, result);
    stack.Push(result);
    stack.Push(fault);
}

// FOLDER: pushes another program's file there (or an empty text), whether the earlier install
// is in this folder, and the earlier install's folder (or an empty text).
PLUGIN_FUNCTION(FindEarlier)
{
    static plugin::Earlier earlier;
    stack.Pop(first);
    plugin::FindEarlier(first, &earlier);
    stack.Push(earlier.foreign);
    stack.Push(earlier.same);
    stack.Push(earlier.folder);
}

// FOLDER, as the uninstaller has it: pushes the folder of its command line's _?=, and whether
// a /S stood after it.
PLUGIN_FUNCTION(UninstallFolder)
{
    stack.Pop(first);
    bool silent = plugin::UninstallFolder(GetCommandLineW(), first, result);
    stack.Push(result);
    stack.Push(silent);
}

// Pushes the command line's folder (/D=), whether it was given, its database (/DB=), whether
// it was given, whether /S was, the option that was not read, and how it was read (0, or an
// OptionsFault).
PLUGIN_FUNCTION(ReadOptions)
{
    plugin::OptionsFault fault = plugin::ReadOptions(GetCommandLineW(), &options);
    stack.Push(options.folder);
    stack.Push(options.hasFolder);
    stack.Push(options.database);
    stack.Push(options.hasDatabase);
    stack.Push(options.silent);
    stack.Push(options.fault);
    stack.Push(static_cast<int>(fault));
}

namespace {

alignas(plugin::Steps) unsigned char stepsSpace[sizeof(plugin::Steps)];
wchar_t folder[plugin::kTextSize], database[plugin::kTextSize], files[plugin::kTextSize],
    work[plugin::kTextSize], version[64], chromeStore[64], edgeStore[64];

bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Pushes how many of the steps done could not be undone, what failed (a path or a key, or an
// empty text), whether it is the browsers' helper, and the status.
void PushOutcome(plugin::Stack &stack, const plugin::Steps &steps, const plugin::Outcome &outcome)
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
PLUGIN_FUNCTION(BeginRun)
{
    plugin::Recovery recovery = {false, 0};
    int status = plugin::kDone;
    if (!plugin::TakeTurn())
        status = plugin::kOtherRun;
    else if (!plugin::RunFolder(work))
        status = plugin::kNoFolder;
    else
        recovery = (new (stepsSpace) plugin::Steps(work))->Recover();
    stack.Push(recovery.undoFailed);
    stack.Push(recovery.found);
    stack.Push(status);
}

// FOLDER DATABASE FILES VERSION CHROME_STORE_ID EDGE_STORE_ID: installs (or upgrades) from the
// files in FILES, keeping its record in the installer's own folder. Pushes whether the
// extension's files changed, then as PushOutcome.
PLUGIN_FUNCTION(Install)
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
    bool runFolder = plugin::RunFolder(work);
    auto *steps = new (stepsSpace) plugin::Steps(work);
    plugin::Outcome outcome = {plugin::kDone, -1, 0, 0};
    static wchar_t wholeFolder[plugin::kTextSize], wholeDatabase[plugin::kTextSize];
    if (!runFolder)
        outcome.status = plugin::kNoFolder;
    else if (plugin::CheckDatabase(database, wholeDatabase) != 0)
        outcome.status = plugin::kNoDatabase;
    else if (plugin::CheckFolder(folder, wholeFolder) != 0)
        outcome.status = plugin::kNoFolder;
    else {
        plugin::InstallRequest install = {wholeFolder, wholeDatabase, files, version,
                                          chromeStore, edgeStore, Is64BitWindows()};
        outcome.status = plugin::PlanInstall(install, steps);
        if (outcome.status == plugin::kDone)
            outcome = steps->Run();
    }
    stack.Push(outcome.status == plugin::kDone && plugin::ExtensionChanged(*steps, files));
    PushOutcome(stack, *steps, outcome);
}

// FOLDER CHROME_STORE_ID EDGE_STORE_ID: removes the install in FOLDER, all of it or nothing;
// the uninstaller's own file there stays, for RemoveAfterExit. Pushes as PushOutcome.
PLUGIN_FUNCTION(Uninstall)
{
    stack.Pop(folder);
    stack.Pop(first);
    lstrcpynW(chromeStore, first, ARRAYSIZE(chromeStore));
    stack.Pop(first);
    lstrcpynW(edgeStore, first, ARRAYSIZE(edgeStore));
    static wchar_t running[plugin::kTextSize];
    DWORD length = GetModuleFileNameW(nullptr, running, plugin::kTextSize);
    if (length == 0 || length >= static_cast<DWORD>(plugin::kTextSize))
        running[0] = 0;
    bool runFolder = plugin::RunFolder(work);
    auto *steps = new (stepsSpace) plugin::Steps(work);
    plugin::Outcome outcome = {plugin::kDone, -1, 0, 0};
    outcome.status = runFolder ? plugin::PlanUninstall(folder, running, chromeStore, edgeStore,
                                                       steps)
                               : plugin::kNoFolder;
    if (outcome.status == plugin::kDone)
        outcome = steps->Run();
    PushOutcome(stack, *steps, outcome);
}

// CHROME_STORE_ID EDGE_STORE_ID (either may be empty): pushes whether the finish page shows
// the extension folder, whether one line says both, then Edge's line and Chrome's
// (plugin::BrowserLine), as a policy of this computer or the user's hides zantro's helper for
// this user and the machine's install registers none.
PLUGIN_FUNCTION(FinishLines)
{
    stack.Pop(first);
    bool chromeStore = first[0] != 0;
    stack.Pop(first);
    bool edgeStore = first[0] != 0;
    plugin::FinishLines lines =
        plugin::Finish(plugin::HelperHidden(plugin::kChrome), plugin::HelperHidden(plugin::kEdge),
                       chromeStore, edgeStore);
    stack.Push(lines.folder);
    stack.Push(lines.together);
    stack.Push(static_cast<int>(lines.edge));
    stack.Push(static_cast<int>(lines.chrome));
}

// PATH MOST: pushes the path as a page shows it in MOST characters at most.
PLUGIN_FUNCTION(ShortenPath)
{
    stack.Pop(first);
    static wchar_t most[16];
    stack.Pop(most);
    int count = 0;
    for (const wchar_t *p = most; *p >= L'0' && *p <= L'9'; ++p)
        count = count * 10 + (*p - L'0');
    plugin::ShortenPath(first, count, result);
    stack.Push(result);
}

// Pushes the folder of zantro's install for every user of this computer, or "" where there is
// none: the pages say that it is there.
PLUGIN_FUNCTION(MachineInstall)
{
    wchar_t folder[MAX_PATH];
    plugin::MachineInstall(folder);
    stack.Push(folder);
}

// FOLDER TOP: before the uninstall's steps, where the uninstaller runs in place from the
// install that the entry names, starts what removes its own file once its process has ended:
// a copy of this library, in the installer's own folder, run by rundll32 as
// "COPY,RemoveAfterExit PID FOLDER|TOP". Pushes whether it started.
PLUGIN_FUNCTION(StartRemover)
{
    stack.Pop(folder);
    static wchar_t top[plugin::kTextSize], self[MAX_PATH], copy[plugin::kTextSize],
        line[3 * plugin::kTextSize];
    stack.Pop(top);
    HMODULE module = nullptr;
    bool started = false;
    wchar_t system[MAX_PATH];
    UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    // Only the uninstaller of the install that the entry names, run from that install.
    static wchar_t recorded[plugin::kTextSize], running[plugin::kTextSize];
    DWORD length = GetModuleFileNameW(nullptr, running, plugin::kTextSize);
    bool inPlace = length && length < static_cast<DWORD>(plugin::kTextSize) &&
                   lstrlenW(folder) + 16 < plugin::kTextSize;
    if (inPlace) {
        wsprintfW(copy, L"%s\\uninstall.exe", folder);
        inPlace = plugin::RecordedInstall(recorded) && plugin::SameFolder(recorded, folder) &&
                  plugin::SameFolder(copy, running);
    }
    if (inPlace && plugin::RunFolder(work) && lstrlenW(work) + 32 < plugin::kTextSize &&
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
            if (lstrlenW(line) < 3 * plugin::kTextSize - 1 &&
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
    static wchar_t top[plugin::kTextSize], recorded[plugin::kTextSize];
    top[0] = 0;
    for (wchar_t *p = line; *p; ++p)
        if (*p == L'|') {
            *p = 0;
            lstrcpynW(top, p + 1, plugin::kTextSize);
            break;
        }
    if (!pid || !*line || lstrlenW(line) + lstrlenW(L"\\uninstall.exe") >= plugin::kTextSize)
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
        WaitForSingleObject(process, 3600000);
        CloseHandle(process);
    }
    // The uninstaller's turn is this one's once it has ended; a run that it was stopped in is
    // given back or finished first.
    if (!plugin::TakeTurn() || !plugin::RunFolder(work))
        return;
    (new (stepsSpace) plugin::Steps(work))->Recover();
    if (plugin::RecordedInstall(recorded) && plugin::SameFolder(recorded, line))
        return;
    wsprintfW(result, L"%s\\uninstall.exe", line);
    // The process's last handles may close a moment after it ends, and a file deleted while one
    // is open goes only once it closes: its folder can be removed after that.
    for (int tries = 0; tries < 50 && plugin::Exists(result); ++tries) {
        DeleteFileW(result);
        if (plugin::Exists(result))
            Sleep(100);
    }
    if (top[0])
        plugin::RemoveMadeFolders(line, top);
    else
        RemoveDirectoryW(line);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void *)
{
    return TRUE;
}
