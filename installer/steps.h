/*
 * The steps that change the machine, each with its undo, and the list that runs them.
 */
#pragma once

#include <windows.h>

#include "plugin.h"

namespace plugin {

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

} // namespace plugin
