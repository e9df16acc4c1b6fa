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

// Whether two paths name one folder: the same folder on disk when both are there, however
// each is spelled; else the same whole path.
bool SameFolder(const wchar_t *a, const wchar_t *b);

// The outermost folder of `folder` that is not there yet, which making the folder makes too;
// "" when it is all there.
void FirstMissing(const wchar_t *folder, wchar_t *missing);

// Removes `folder` and the folders above it up to `top`, each while it is empty; `top` is
// one of them (FirstMissing's), so that nothing outside what an install made goes.
void RemoveMadeFolders(const wchar_t *folder, const wchar_t *top);

// Whether `file` is one of zantro's programs: its version information names zantro's
// maker and product.
bool IsOurProgram(const wchar_t *file);

// Whether the folder holds an install of zantro's (by the installer or from the ZIP): one of
// its programs there is zantro's.
bool HoldsInstall(const wchar_t *folder);

// Whether two files hold the same bytes (false when either cannot be read).
bool SameContents(const wchar_t *a, const wchar_t *b);

// --- options.cpp

// How the command line was read.
enum OptionsFault {
    kOptionsRead = 0,
    kUnknownOption = 1,  // an option the installer does not know
    kRepeatedOption = 2, // an option given twice
    kFolderNotLast = 3,  // /D= with another option after it
};

struct Options {
    bool silent;
    bool hasDatabase, hasFolder;
    wchar_t database[kTextSize]; // /DB=
    wchar_t folder[kTextSize];   // /D=
    wchar_t fault[kTextSize];    // the option that was not read
};

// Reads the installer's command line by the rules that Windows programs read theirs by (a
// whole quoted argument is one), after the program's name: /S, /NCRC, /DB=FILE (any case)
// and /D=FOLDER, which comes last and, unquoted, runs to the end of the line, blanks
// included.
OptionsFault ReadOptions(const wchar_t *commandLine, Options *options);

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

private:
    const wchar_t *next_;
    const wchar_t *start_ = nullptr;
    bool first_;
};

// --- keys.cpp

// Saves zantro's registration for this user, in both views of the registry, to `file`: every
// key and value under the keys that zantro's component registers.
bool SaveRegistration(const wchar_t *file);

// Puts back what SaveRegistration saved: zantro's registration is removed in both views, and
// what was there is written again, exactly.
bool RestoreRegistration(const wchar_t *file);

// Removes zantro's registration for this user, in both views, by the keys that the component
// registers, whether or not its files are there; false when a key is left.
bool RemoveRegistration();

// Whether a key of zantro's registration is there for this user, in either view.
bool Registered();

// --- search.cpp

constexpr int kDepth = 3;        // folders below a starting folder
constexpr DWORD kBudgetMs = 300; // for the whole search
constexpr int kMostFound = 16;

struct Found {
    wchar_t path[MAX_PATH];
    FILETIME changed;
};

// The search for files named SarveDB.dat (in any case) below the starting folders, in their
// order, up to kDepth folders down, passing over folders that cannot be read, links to other
// folders and the temporary folder. A file under Program Files that Windows redirects to a
// copy under VirtualStore stands for that copy. The clock is read at every entry: a search
// that ran out of time says so. Of more than kMostFound files, the newest are kept.
class Search {
public:
    struct Root {
        const wchar_t *path;
        bool programFiles; // redirected to VirtualStore
    };
    using Clock = DWORD(WINAPI *)();

    Search(const wchar_t *virtualStore, DWORD budgetMs = kBudgetMs, Clock clock = GetTickCount);
    void Run(const Root *roots, int count);
    // In the Places below.
    void RunInPlaces();

    int count() const { return count_; }
    // The files found, the most recently changed first.
    const Found &at(int i) const { return found_[order_[i]]; }
    bool finished() const { return finished_; }

private:
    void Walk(wchar_t *path, int length, int depth, bool programFiles);
    void Add(const wchar_t *path, FILETIME changed, bool programFiles);
    bool OutOfTime();

    Clock clock_;
    DWORD start_, budget_;
    bool finished_ = true;
    wchar_t temp_[MAX_PATH];
    wchar_t store_[MAX_PATH];
    Found found_[kMostFound];
    int order_[kMostFound];
    int count_ = 0;
};

// The places where patrol programs keep their data, theirs first: AppData\Local (with
// VirtualStore), AppData\Roaming, the Program Files folders; then the user's Desktop and
// Documents. Gives how many of the kPlaces there are.
constexpr int kPlaces = 6;
int Places(Search::Root *roots);

// The number of lines of a file (a last line without its line end counts), and its last
// change in the user's own date and time format; false when it cannot be read.
bool DescribeFile(const wchar_t *file, DWORD *lines, wchar_t *changed, int size);

// --- policies (finder.cpp)

// Whether a policy keeps the browser from helpers registered for one user:
// NativeMessagingUserLevelHosts 0, set for the computer or for the user (the computer's wins).
bool UserHostsHidden(const wchar_t *policies);

} // namespace finder
