/*
 * What the installer decides, apart from its pages: the folder and its identity, the command
 * line, what in a folder is zantro's, the registration that an install changes and gives back,
 * and the search for the patrol database. finder.cpp hands these to the installer's script;
 * each is tested on its own. No C runtime: the system DLLs alone.
 */
#pragma once

#include <windows.h>

namespace finder {

// The installer's strings hold this many characters, their end included.
constexpr int kTextSize = 1024;

// A file's handle, closed when the holder goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// --- folders.cpp

// The folder as the system names it: full (a relative path from the current folder), each
// part that exists in its long form, "." and ".." taken away, no backslash at the end (a
// drive's root keeps its own). False when the whole path does not fit in kTextSize.
bool WholeFolder(const wchar_t *path, wchar_t *whole);

// Whether something is there at the path; whether it is a folder.
bool Exists(const wchar_t *path);
bool IsFolder(const wchar_t *path);

// Cuts the last part off a whole path ("C:\a" -> "C:\", "\\s\h\a" -> "\\s\h"); false
// for a root alone.
bool ParentFolder(wchar_t *path);

// Whether two paths name one folder (or file): the same one on disk when both are there,
// however each is spelled; else the same whole path.
bool SameFolder(const wchar_t *a, const wchar_t *b);

// The outermost folder of `folder` that is not there yet, which making the folder makes too;
// "" when it is all there.
void FirstMissing(const wchar_t *folder, wchar_t *missing);

// Whether the whole path is the whole folder `top` or one below it (any case).
bool IsWithin(const wchar_t *path, const wchar_t *top);

// Removes `folder` and the folders above it up to `top`, each while it is empty; `top` is
// one of them (FirstMissing's), so that nothing outside what an install made goes.
void RemoveMadeFolders(const wchar_t *folder, const wchar_t *top);

// Whether `file` is one of zantro's programs: its version information names zantro's
// maker and product.
bool IsOurProgram(const wchar_t *file);

// Whether the folder holds an install of zantro's (by the installer or from the ZIP): one of
// its programs there is zantro's.
bool HoldsInstall(const wchar_t *folder);

// What a folder is on disk, as text for a record ("" where it cannot be opened): the same
// folder gives the same text however it is spelled, and one made again in its place another.
void FolderIdentity(const wchar_t *folder, wchar_t (&identity)[64]);

// A path as a page shows it in `most` characters at most: whole when it fits, else its
// beginning and its end with "…" between, each cut where a folder's name begins or ends
// when one is near.
void ShortenPath(const wchar_t *path, int most, wchar_t (&shown)[kTextSize]);

// Whether two files hold the same bytes (false when either cannot be read).
bool SameContents(const wchar_t *a, const wchar_t *b);

// --- options.cpp

// How the command line was read.
enum OptionsFault {
    kOptionsRead = 0,
    kUnknownOption = 1,  // an option the installer does not know
    kRepeatedOption = 2, // an option given twice
    kFolderNotLast = 3,  // /D= with another option after it
    kDatabaseTooLong = 4, // /DB= longer than an option can be (kTextSize - 1 characters whole)
    kFolderTooLong = 5,   // /D= the same
};

struct Options {
    bool silent; // a /S among the arguments, wherever it is
    bool hasDatabase, hasFolder;
    wchar_t database[kTextSize]; // /DB=
    wchar_t folder[kTextSize];   // /D=
    wchar_t fault[kTextSize];    // the option that was not read
};

// Reads the installer's command line by the rules that Windows programs read theirs by (a
// whole quoted argument is one), after the program's name: /S, /NCRC, /DB=FILE (any case)
// and /D=FOLDER, which comes last and, unquoted, runs to the end of the line, blanks
// included. A /DB= or /D= too long to be held whole is refused, never cut.
OptionsFault ReadOptions(const wchar_t *commandLine, Options *options);

// The uninstaller's folder from its command line's `_?=`, which takes the rest of the line: a
// deployment tool that adds /S after the uninstall entry's command puts it there (and the
// installer's own reading of the line loses its /). Gives the folder without the /S that stand
// after it, blank apart, and whether there was one; a line without `_?=` gives `given`.
bool UninstallFolder(const wchar_t *commandLine, const wchar_t *given,
                     wchar_t (&folder)[kTextSize]);

// Whether `text` starts with `start`, in any case where `anyCase`.
bool Starts(const wchar_t *text, const wchar_t *start, bool anyCase);

// The arguments of a command line one by one, as CommandLineToArgvW gives them, and where
// each begins in the line. The first is the program's name.
class Arguments {
public:
    // `program`: the line begins with the program's name.
    explicit Arguments(const wchar_t *line, bool program = true)
        : next_(line), first_(program) {}
    // The next argument into `text` (kTextSize characters, cut there); false after the last.
    bool Next(wchar_t *text);
    const wchar_t *start() const { return start_; } // the argument as written
    const wchar_t *rest() const { return next_; }   // what follows it
    bool cut() const { return cut_; }               // whether the last one did not fit

private:
    const wchar_t *next_;
    const wchar_t *start_ = nullptr;
    bool first_;
    bool cut_ = false;
};

// --- keys.cpp

// Keys by their paths from a root.
struct Keys {
    const wchar_t *const *paths;
    int count;
};

// Saves the keys, in both views of the registry, to `file`: every key and value under them.
bool SaveKeys(const wchar_t *file, HKEY root, Keys keys);
// Puts back what SaveKeys saved: the keys are removed in both views, and what was there is
// written again, exactly.
bool RestoreKeys(const wchar_t *file, HKEY root, Keys keys);
// Removes the keys in both views; false when one is left.
bool RemoveKeys(HKEY root, Keys keys);
// Whether one of the keys is there, in either view.
bool AnyKey(HKEY root, Keys keys);

// The same for zantro's registration: the keys that the component registers under
// Software\Classes of the root, whether or not its files are there.
bool SaveRegistration(const wchar_t *file, HKEY root = HKEY_CURRENT_USER);
bool RestoreRegistration(const wchar_t *file, HKEY root = HKEY_CURRENT_USER);
bool RemoveRegistration(HKEY root = HKEY_CURRENT_USER);
bool Registered(HKEY root = HKEY_CURRENT_USER);

// --- steps.cpp

// The installer's and the uninstaller's statuses.
enum Status {
    kDone = 0,
    kNoDatabase = 2,    // no patrol database that the component can open
    kNotRegistered = 3, // a registration or a key could not be written or removed
    kFileInUse = 4,     // a file of zantro's is in use
    kNoFolder = 5,      // the folder cannot be made or written, or is not zantro's
    kBadOptions = 6,    // the command line
    kOtherRun = 7,      // another install or uninstall of zantro's did not end in its time
};

// --- run.cpp

// How long a run waits for another install or uninstall of zantro's to end.
constexpr DWORD kOtherRunMs = 30000;

// The installer's own folder of the user's, where a run keeps its record and the keys it
// saves: %LOCALAPPDATA%\zantro-setup; false where it cannot be named.
bool RunFolder(wchar_t (&folder)[kTextSize]);

// One install or uninstall at a time for the user: waits up to `ms` for another to end (or
// to have ended, stopped), and holds the turn until this process ends. False when the other
// did not end in time.
bool TakeTurn(DWORD ms = kOtherRunMs);

constexpr int kMostSteps = 128;
constexpr DWORD kValueSize = 4096;

// One change to the machine, and what its undo needs.
struct Step {
    enum Kind {
        kPutFile,        // path from `other`; the earlier file moved aside first
        kRemoveFile,     // moved aside, gone once every step succeeded
        kMakeFolder,     // when it is not there
        kRemoveFolder,   // at the end, when empty once the files moved aside are gone
        kSetValue,       // value `other` of key `path` under HKEY_CURRENT_USER
        kRemoveKey,      // key `path`, whole, in both views
        kRemoveEmptyKey, // key `path` when it holds nothing
        kRegister,       // component `path`, for this user
        kUnregister,     // components `path` and `other` (either may be ""), and every key left
        kSetIdentity,    // a REG_SZ of what the folder in `data` is on disk: a kSetValue once run
    };
    Kind kind;
    wchar_t path[kTextSize];
    wchar_t other[kTextSize];
    DWORD type, size;
    BYTE data[kValueSize];

    // What Do found and did.
    bool begun;               // its record was written: it may have changed something
    bool done;
    bool existed;             // the file, the folder or the empty key was there
    bool changed;             // kPutFile: the file's bytes differ from the earlier file's
    wchar_t aside[kTextSize]; // the earlier file, or the saved keys
    DWORD attributes;         // the earlier file's
    bool had;                 // kSetValue: the earlier value, to put back
    DWORD oldType, oldSize;
    BYTE old[kValueSize];
    wchar_t madeKey[kTextSize]; // kSetValue: the outermost key it made
};

// How a list ended: the status, the step that failed and why, and the undos that failed.
struct Outcome {
    Status status;
    int failed;    // -1 when none did
    DWORD error;   // the system's error code
    int undoFailed; // steps whose undo did not take
};

// What a run's Recover found: a record left by a run that was stopped, and whether it was
// finished (every step had succeeded: what it set aside goes) or undone. `undoFailed` counts
// the steps not given back, those of a record of another layout or cut short included.
struct Recovery {
    bool found;
    int undoFailed;
    bool committed = false;
};

// A list of steps, run in order. The first that fails undoes the steps done, the last first;
// once every step succeeded, what was moved aside goes. Each step is recorded in the work
// folder before it changes anything, so that a run stopped at any point (the process ended,
// the power cut) is undone, or finished, by Recover in the next.
class Steps {
public:
    // `work`: a folder of the installer's own, for what the steps save.
    explicit Steps(const wchar_t *work);
    Step *Add(Step::Kind kind, const wchar_t *path, const wchar_t *other = L"");
    Step *AddString(const wchar_t *key, const wchar_t *name, const wchar_t *text);
    Step *AddNumber(const wchar_t *key, const wchar_t *name, DWORD number);
    // The identity of `folder`, which an earlier step may make, as it is once made.
    Step *AddIdentity(const wchar_t *key, const wchar_t *name, const wchar_t *folder);
    // `failAt`: the step of that place fails, as though it had (for the tests). `stopAt`: the
    // run ends as a process stopped there would, its record left: 2N before step N changes
    // anything, 2N + 1 after it, 2 * count() once every step succeeded.
    Outcome Run(int failAt = -1, int stopAt = -1);
    // Undoes, or finishes, the run that the work folder's record was left by, and clears it.
    Recovery Recover();
    int count() const { return count_; }
    const Step &at(int i) const { return steps_[i]; }
    bool full() const { return full_; }

private:
    Step *AddText(Step::Kind kind, const wchar_t *key, const wchar_t *name, const wchar_t *text);

    Step steps_[kMostSteps];
    int count_ = 0;
    bool full_ = false;
    wchar_t work_[kTextSize];
};

// The outermost key of `path` under HKEY_CURRENT_USER that is not there, or "".
void MissingKey(const wchar_t *path, wchar_t *missing);

// The components' registration by the system's regsvr32, for this user alone; gives its exit
// status, or -1 when it could not run or did not end in a minute.
int Regsvr32(const wchar_t *component, bool unregister);

// --- plan.cpp

// Why a path is no patrol database the component can open, or 0: 1 empty, 2 a wildcard, 3
// nothing there, 4 a path that the ANSI code page cannot carry there and back unchanged (the
// component reads it in that code page, and a best-fit character would lead it to another
// file), 5 a folder, 6 too long for the component (MAX_PATH). `whole` gets the full path.
int CheckDatabase(const wchar_t *path, wchar_t *whole);

// Whether a folder can be zantro's install folder: 0, 1 a file in the way, 2 no full path
// (a drive's, or a share's: \\server alone names none), 3 too long for zantro's files, 4 the
// folder of the machine's install for every user, or one inside it, which the machine's
// package keeps. `whole` gets the whole folder.
int CheckFolder(const wchar_t *folder, wchar_t *whole);

// The files of an install, from its folder, and the folders below it.
extern const wchar_t *const kFiles[];
extern const int kFileCount;
extern const wchar_t *const kFolders[]; // each before those below it
extern const int kFolderCount;

struct InstallRequest {
    const wchar_t *folder;   // whole (CheckFolder)
    const wchar_t *database; // whole (CheckDatabase)
    const wchar_t *files;    // the new files, as they lie below the install folder
    const wchar_t *version;
    const wchar_t *chromeStore, *edgeStore; // the stores' IDs, or ""
    bool x64;                               // 64-bit Windows: zantro64.dll too
};

// What an install finds: the install the uninstall entry names (or ""), whether it is the
// folder of this one, and a file of zantro's names in a folder that is not zantro's (or "").
struct Earlier {
    wchar_t folder[kTextSize];
    bool same;
    wchar_t foreign[kTextSize];
};
void FindEarlier(const wchar_t *folder, Earlier *earlier);

// The folder that the uninstall entry names (InstallLocation), or false.
bool RecordedInstall(wchar_t (&folder)[kTextSize]);

// The install's steps (an upgrade's too: the same files put in place over the earlier ones,
// an earlier folder elsewhere removed last); the status of a refusal before any step, else
// kDone.
Status PlanInstall(const InstallRequest &install, Steps *steps);

// The uninstall's steps for the install in `folder`, which the uninstall entry must name;
// `running`, the uninstaller's own file there, which stays for the caller to remove.
Status PlanUninstall(const wchar_t *folder, const wchar_t *running, const wchar_t *chromeStore,
                     const wchar_t *edgeStore, Steps *steps);

// Whether the extension's files changed in a run of PlanInstall's steps from `files`.
bool ExtensionChanged(const Steps &steps, const wchar_t *files);

// What the finish page says of Chrome and Edge: its extensions page (the extension loaded from
// the install's extension folder, which `folder` says one of them does), its store, or the
// policy that hides zantro's helper from it; one line for both where they need the same.
enum BrowserLine { kLoadUnpacked = 0, kFromStore = 1, kHiddenByPolicy = 2 };
struct FinishLines {
    BrowserLine chrome, edge;
    bool together, folder;
};
FinishLines Finish(bool chromeHidden, bool edgeHidden, bool chromeStore, bool edgeStore);

// zantro's install for every user of this computer (the machine's package): its folder, without
// a final backslash, where its record names a folder that is there; false where there is none.
bool MachineInstall(wchar_t (&folder)[MAX_PATH]);

// --- search.cpp

constexpr int kDepth = 3;        // folders below a starting folder
constexpr DWORD kBudgetMs = 300; // for the whole search
constexpr DWORD kEndMs = 10000;  // for its thread to end once it is stopped
constexpr int kMostFound = 16;
constexpr int kPlaces = 6;

struct Found {
    wchar_t path[MAX_PATH];
    FILETIME changed;
};

// The search for files named SarveDB.dat (in any case) below the starting folders, in their
// order, up to kDepth folders down, passing over folders that cannot be read, links to other
// folders and the temporary folder. A file under Program Files that Windows redirects to a
// copy under VirtualStore stands for that copy. The clock is read at every entry, and
// RunWithin holds the bound whatever one call of the platform takes: a search that ran out of
// time says so. Of more than kMostFound files, the newest are kept. Its end stops the thread
// and waits for it up to kEndMs; a thread still inside a call then keeps running in the
// object, which must outlive it (the plug-in's lives in its library, which the thread holds).
class Search {
public:
    struct Root {
        const wchar_t *path;
        bool programFiles; // redirected to VirtualStore
    };
    using Clock = DWORD(WINAPI *)();

    Search(const wchar_t *virtualStore, DWORD budgetMs = kBudgetMs, Clock clock = GetTickCount);
    ~Search();
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;
    void Run(const Root *roots, int count);
    // Runs on a thread of its own, and gives what it found in `ms` by the system's clock
    // (whether it finished): a thread still inside a call adds nothing once the time is up.
    bool RunWithin(const Root *roots, int count, DWORD ms);
    // In the Places below, within the budget.
    void RunInPlaces();

    int count() const { return count_; }
    // The files found, the most recently changed first.
    const Found &at(int i) const { return found_[order_[i]]; }
    bool finished() const { return finished_; }

private:
    void Walk(wchar_t *path, int length, int depth, bool programFiles);
    void Add(const wchar_t *path, FILETIME changed, bool programFiles);
    void Keep(const wchar_t *path, FILETIME changed);
    bool OutOfTime();
    static DWORD WINAPI Thread(void *self);

    Clock clock_;
    DWORD start_, budget_;
    bool finished_ = true;
    wchar_t temp_[MAX_PATH];
    wchar_t store_[MAX_PATH];
    Found found_[kMostFound];
    int order_[kMostFound];
    int count_ = 0;
    CRITICAL_SECTION lock_;
    volatile bool stopped_ = false;
    HANDLE thread_ = nullptr;
    HMODULE module_ = nullptr;
    Root roots_[kPlaces];
    wchar_t rootPaths_[kPlaces][MAX_PATH];
    int rootCount_ = 0;
};

// The places where patrol programs keep their data, theirs first: AppData\Local (with
// VirtualStore), AppData\Roaming, the Program Files folders; then the user's Documents and
// Desktop. Gives how many of the kPlaces there are.
int Places(Search::Root *roots);

// The number of lines of a file (a last line without its line end counts), and its last
// change in the user's own date and time format; false when it cannot be read.
bool DescribeFile(const wchar_t *file, DWORD *lines, wchar_t *changed, int size);

// --- policies (finder.cpp)

// Whether a policy keeps the browser from helpers registered for one user:
// NativeMessagingUserLevelHosts 0, set for the computer or for the user (the computer's wins).
bool UserHostsHidden(const wchar_t *policies);

// The browsers whose helper key the finish page reads.
enum Browser { kChrome = 0, kEdge = 1 };

// Whether the browser finds no helper of zantro's for this user: a policy hides the user's
// (UserHostsHidden) and the machine's install registers none for it.
bool HelperHidden(Browser browser);

} // namespace finder
