/*
 * The search for the patrol database.
 */
#pragma once

#include <windows.h>

namespace plugin {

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

} // namespace plugin
