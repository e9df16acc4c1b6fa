/*
 * The steps that an install, an upgrade and an uninstall are made of, and the list that runs
 * them: each step changes one thing and knows how to undo it, so that a list that stops at a
 * step leaves the machine as it found it.
 *
 * A file is never overwritten or deleted in place: it is opened alone first (no other handle,
 * no program running it: that is the check for "in use"), and while it is held so it is renamed
 * beside itself. Nothing can start it between the check and the move, and the file moved aside
 * comes back unchanged if a later step fails.
 */
#include "steps.h"
#include "keys.h"
#include "folders.h"

#include "../shared/registry.h"

namespace plugin {

namespace {

Status FileStatus(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? kFileInUse
                                                                             : kNoFolder;
}

// Renames the open file by its handle, which keeps it from everyone else meanwhile.
bool Rename(HANDLE file, const wchar_t *to)
{
    static BYTE space[sizeof(FILE_RENAME_INFO) + kTextSize * sizeof(wchar_t)];
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(space);
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = lstrlenW(to) * sizeof(wchar_t);
    lstrcpyW(info->FileName, to);
    return SetFileInformationByHandle(file, FileRenameInfo, info,
                                      sizeof(FILE_RENAME_INFO) + info->FileNameLength) != FALSE;
}

// A name beside `path` that nothing is at: the run's own number and a count, so that no copy
// an earlier run left, stopped or not, is ever taken for this run's.
bool FreeAside(const wchar_t *path, wchar_t *aside)
{
    aside[0] = 0;
    if (lstrlenW(path) + 24 >= kTextSize)
        return false;
    DWORD run = GetCurrentProcessId();
    for (int n = 0; n < 100; ++n) {
        wsprintfW(aside, L"%s.~zantro-%lu-%d", path, run, n);
        if (!Exists(aside))
            return true;
    }
    aside[0] = 0;
    return false;
}

// Moves the file at `path` to `aside`, chosen before, while no one else has it open; gives 0
// or the system's error. The file's attributes were kept in `attributes`; read-only is taken
// off for the move, and put back when the file stays.
DWORD SetAside(const wchar_t *path, const wchar_t *aside, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY))
        return GetLastError();
    // Write access is what a running program's file refuses, on Windows as on Wine.
    DWORD error;
    {
        Handle file(CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        error = !file.ok() ? GetLastError()
                : Rename(file.get(), aside) ? 0
                                            : GetLastError();
    }
    if (error == 0)
        return 0;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path, attributes);
    return error ? error : ERROR_GEN_FAILURE;
}

// Puts back a file set aside.
bool PutBack(const wchar_t *aside, const wchar_t *path, DWORD attributes)
{
    if (!MoveFileExW(aside, path, 0))
        return false;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path, attributes);
    return true;
}

// Takes away a file that a step put where there was none, read-only or not.
bool TakeAway(const wchar_t *path)
{
    if (!Exists(path))
        return true;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path) != FALSE;
}

// Cuts the last part off a key's path; false when none is left.
bool ParentKey(wchar_t *key)
{
    int at = lstrlenW(key);
    while (at > 0 && key[at - 1] != L'\\')
        --at;
    if (at == 0)
        return false;
    key[at - 1] = 0;
    return true;
}

bool KeyThere(const wchar_t *path)
{
    zantro::RegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Whether the key holds no value and no key.
bool KeyEmpty(const wchar_t *path)
{
    zantro::RegKey key;
    DWORD keys = 0, values = 0;
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
           RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           keys == 0 && values == 0;
}

// Removes `path` and the keys above it up to `top`, each while it is empty.
bool RemoveEmptyKeys(const wchar_t *path, const wchar_t *top)
{
    static wchar_t key[kTextSize];
    lstrcpynW(key, path, kTextSize);
    int topLength = lstrlenW(top);
    if (!topLength)
        return true;
    for (;;) {
        if (KeyThere(key)) {
            if (!KeyEmpty(key))
                return true;
            if (RegDeleteKeyW(HKEY_CURRENT_USER, key) != ERROR_SUCCESS)
                return false;
        }
        if (lstrlenW(key) <= topLength || !ParentKey(key))
            return true;
    }
}

} // namespace

void MissingKey(const wchar_t *path, wchar_t *missing)
{
    missing[0] = 0;
    static wchar_t key[kTextSize];
    lstrcpynW(key, path, kTextSize);
    while (!KeyThere(key)) {
        lstrcpyW(missing, key);
        if (!ParentKey(key))
            return;
    }
}

namespace {

// The run's record of where it stands, in its work folder: a header, then each step as it was
// when it began, written before the step changes anything, with what its undo needs (the name
// it sets a file aside under, the value it replaces, the keys it saved). A run that is stopped
// at any moment leaves it, and the next run puts back what the record says.
struct JournalHeader {
    DWORD magic;    // kJournalMagic
    DWORD stepSize; // sizeof(Step): a record of another layout is not read
    DWORD state;    // kRunning, or kCommitting once every step succeeded
    DWORD count;    // the steps begun
};
constexpr DWORD kJournalMagic = 0x4e4a5a5a; // "ZZJN"
constexpr DWORD kRunning = 1, kCommitting = 2;

bool JournalPath(const wchar_t *work, wchar_t *path)
{
    if (lstrlenW(work) + 16 >= kTextSize)
        return false;
    wsprintfW(path, L"%s\\journal", work);
    return true;
}

class Journal {
public:
    Journal(int stopAt) : stopAt_(stopAt) {}
    ~Journal() { Close(); }
    bool Open(const wchar_t *work)
    {
        static wchar_t path[kTextSize];
        if (!JournalPath(work, path))
            return false;
        file_ = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        header_ = {kJournalMagic, sizeof(Step), kRunning, 0};
        return file_ != INVALID_HANDLE_VALUE && WriteAt(0, &header_, sizeof(header_));
    }
    // Before step `place` changes anything; false when it must not (the record is not written,
    // or the run is to stop there).
    bool Begin(Step &step, int place)
    {
        step.begun = true;
        header_.count = place + 1;
        if (!WriteAt(sizeof(header_) + static_cast<ULONGLONG>(place) * sizeof(Step), &step,
                     sizeof(Step)) ||
            !WriteAt(0, &header_, sizeof(header_))) {
            step.begun = false;
            return false;
        }
        if (stopAt_ == 2 * place) {
            stopped_ = true;
            return false;
        }
        return true;
    }
    bool Committing()
    {
        header_.state = kCommitting;
        return WriteAt(0, &header_, sizeof(header_));
    }
    void Close()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    bool stopped() const { return stopped_; }
    bool StopsAt(int at) { return stopped_ = stopAt_ == at; }

private:
    bool WriteAt(ULONGLONG offset, const void *data, DWORD size)
    {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD written = 0;
        return file_ != INVALID_HANDLE_VALUE && SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) &&
               WriteFile(file_, data, size, &written, nullptr) && written == size &&
               FlushFileBuffers(file_);
    }
    HANDLE file_ = INVALID_HANDLE_VALUE;
    JournalHeader header_ = {};
    int stopAt_;
    bool stopped_ = false;
};

// A step that could not write its record changes nothing.
Status NotBegun(const Journal &journal)
{
    SetLastError(journal.stopped() ? ERROR_CANCELLED : ERROR_WRITE_FAULT);
    return kNoFolder;
}

Status SetValue(Step &step, Journal &journal, int place)
{
    zantro::RegKey key;
    step.oldSize = sizeof(step.old);
    step.had = RegOpenKeyExW(HKEY_CURRENT_USER, step.path, 0, KEY_READ, key.put()) ==
                   ERROR_SUCCESS &&
               RegQueryValueExW(key.get(), step.other, nullptr, &step.oldType, step.old,
                                &step.oldSize) == ERROR_SUCCESS;
    MissingKey(step.path, step.madeKey);
    if (!journal.Begin(step, place))
        return NotBegun(journal);
    zantro::RegKey written;
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, step.path, 0, nullptr, 0, KEY_WRITE,
                                  nullptr, written.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(written.get(), step.other, 0, step.type, step.data, step.size);
    step.done = status == ERROR_SUCCESS;
    if (!step.done)
        RemoveEmptyKeys(step.path, step.madeKey); // the keys it made for the value
    SetLastError(status);
    return step.done ? kDone : kNotRegistered;
}

bool UndoValue(const Step &step)
{
    zantro::RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, step.path, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return !step.had && RemoveEmptyKeys(step.path, step.madeKey);
    LONG status = step.had ? RegSetValueExW(key.get(), step.other, 0, step.oldType, step.old,
                                            step.oldSize)
                           : RegDeleteValueW(key.get(), step.other);
    return (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) &&
           RemoveEmptyKeys(step.path, step.madeKey);
}

Status PutFile(Step &step, Journal &journal, int place)
{
    if (IsFolder(step.path)) {
        SetLastError(ERROR_DIRECTORY);
        return kNoFolder;
    }
    step.existed = Exists(step.path);
    step.changed = !step.existed || !SameContents(step.other, step.path);
    if (step.existed) {
        step.attributes = GetFileAttributesW(step.path);
        if (step.attributes == INVALID_FILE_ATTRIBUTES)
            return FileStatus(GetLastError());
        if (!FreeAside(step.path, step.aside)) {
            SetLastError(ERROR_FILE_EXISTS);
            return kNoFolder;
        }
    }
    if (!journal.Begin(step, place))
        return NotBegun(journal);
    if (step.existed)
        if (DWORD error = SetAside(step.path, step.aside, step.attributes)) {
            SetLastError(error);
            return FileStatus(error);
        }
    if (CopyFileW(step.other, step.path, TRUE)) {
        step.done = true;
        return kDone;
    }
    return FileStatus(GetLastError());
}

Status RemoveFile(Step &step, Journal &journal, int place)
{
    step.existed = Exists(step.path) && !IsFolder(step.path);
    if (step.existed) {
        step.attributes = GetFileAttributesW(step.path);
        if (!FreeAside(step.path, step.aside)) {
            SetLastError(ERROR_FILE_EXISTS);
            return kNoFolder;
        }
    }
    if (!journal.Begin(step, place))
        return NotBegun(journal);
    if (!step.existed)
        return kDone;
    if (DWORD error = SetAside(step.path, step.aside, step.attributes)) {
        SetLastError(error);
        return FileStatus(error);
    }
    step.done = true;
    return kDone;
}

// Keys set aside go to numbered files in the work folder.
bool WorkFile(const wchar_t *work, int place, wchar_t *path)
{
    if (lstrlenW(work) + 16 >= kTextSize)
        return false;
    wsprintfW(path, L"%s\\step%d", work, place);
    return true;
}

// The keys are saved before the record is written: a record names only a whole file.
Status RemoveKey(Step &step, const wchar_t *work, Journal &journal, int place)
{
    const wchar_t *paths[] = {step.path};
    Keys keys = {paths, 1};
    if (AnyKey(HKEY_CURRENT_USER, keys) &&
        (!WorkFile(work, place, step.aside) || !SaveKeys(step.aside, HKEY_CURRENT_USER, keys)))
        return kNotRegistered;
    if (!journal.Begin(step, place))
        return NotBegun(journal);
    if (!step.aside[0])
        return kDone;
    step.done = true;
    if (RemoveKeys(HKEY_CURRENT_USER, keys))
        return kDone;
    DWORD error = GetLastError();
    RestoreKeys(step.aside, HKEY_CURRENT_USER, keys);
    step.done = false;
    SetLastError(error ? error : ERROR_ACCESS_DENIED);
    return kNotRegistered;
}

Status Register(Step &step, const wchar_t *work, Journal &journal, int place)
{
    if (!WorkFile(work, place, step.aside) || !SaveRegistration(step.aside))
        return kNotRegistered;
    if (!journal.Begin(step, place))
        return NotBegun(journal);
    step.done = true;
    int status = Regsvr32(step.path, false);
    if (status == 0)
        return kDone;
    RestoreRegistration(step.aside);
    step.done = false;
    SetLastError(status < 0 ? WAIT_TIMEOUT : static_cast<DWORD>(status));
    return kNotRegistered;
}

// Each component's own removal first, as setting -u does; then whatever is left of its keys,
// whether or not its files are there.
Status Unregister(Step &step, const wchar_t *work, Journal &journal, int place)
{
    if (!WorkFile(work, place, step.aside) || !SaveRegistration(step.aside))
        return kNotRegistered;
    if (!journal.Begin(step, place))
        return NotBegun(journal);
    step.done = true;
    const wchar_t *components[] = {step.path, step.other};
    for (const wchar_t *component : components)
        if (component[0] && Exists(component))
            Regsvr32(component, true);
    if (RemoveRegistration())
        return kDone;
    RestoreRegistration(step.aside);
    step.done = false;
    SetLastError(ERROR_ACCESS_DENIED);
    return kNotRegistered;
}

Status Do(Step &step, const wchar_t *work, int place, Journal &journal)
{
    step.done = step.existed = step.begun = false;
    step.aside[0] = 0;
    SetLastError(0);
    switch (step.kind) {
    case Step::kPutFile:
        return PutFile(step, journal, place);
    case Step::kRemoveFile:
        return RemoveFile(step, journal, place);
    case Step::kMakeFolder:
        step.existed = IsFolder(step.path);
        if (!journal.Begin(step, place))
            return NotBegun(journal);
        if (step.existed)
            return kDone;
        step.done = CreateDirectoryW(step.path, nullptr) != FALSE;
        return step.done ? kDone : kNoFolder;
    case Step::kRemoveFolder:
        // Its files are only moved aside until the end: the folder goes then, once empty.
        step.done = step.existed = IsFolder(step.path);
        return journal.Begin(step, place) ? kDone : NotBegun(journal);
    case Step::kSetIdentity: {
        static wchar_t identity[64];
        // A folder whose identity cannot be read (a file system that gives none) is recorded
        // with none: its programs alone then tell it.
        FolderIdentity(reinterpret_cast<const wchar_t *>(step.data), identity);
        step.kind = Step::kSetValue;
        step.size = (lstrlenW(identity) + 1) * sizeof(wchar_t);
        CopyMemory(step.data, identity, step.size);
        return SetValue(step, journal, place);
    }
    case Step::kSetValue:
        return SetValue(step, journal, place);
    case Step::kRemoveKey:
        return RemoveKey(step, work, journal, place);
    case Step::kRemoveEmptyKey:
        step.existed = KeyThere(step.path) && KeyEmpty(step.path);
        if (!journal.Begin(step, place))
            return NotBegun(journal);
        if (!step.existed)
            return kDone;
        step.done = RegDeleteKeyW(HKEY_CURRENT_USER, step.path) == ERROR_SUCCESS;
        return step.done ? kDone : kNotRegistered;
    case Step::kRegister:
        return Register(step, work, journal, place);
    case Step::kUnregister:
        return Unregister(step, work, journal, place);
    }
    return kNoFolder;
}

// Gives back what a step that began changed, from what its record says and what is there
// now: the same for a step of this run and for one of a run that was stopped at any point in
// it, and again after an undo that stopped half way.
bool Undo(const Step &step)
{
    if (!step.begun)
        return true;
    switch (step.kind) {
    case Step::kPutFile:
    case Step::kRemoveFile:
        if (!step.existed)
            return step.kind == Step::kRemoveFile || TakeAway(step.path);
        if (step.aside[0] && Exists(step.aside)) {
            if (step.kind == Step::kPutFile && !TakeAway(step.path))
                return false;
            return PutBack(step.aside, step.path, step.attributes);
        }
        // Not moved yet: only its read-only may have been taken off.
        if (Exists(step.path) && (step.attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(step.path, step.attributes);
        return Exists(step.path);
    case Step::kMakeFolder:
        return step.existed || !IsFolder(step.path) || RemoveDirectoryW(step.path) != FALSE;
    case Step::kRemoveFolder:
        return true;
    case Step::kSetValue:
    case Step::kSetIdentity:
        return UndoValue(step);
    case Step::kRemoveKey: {
        const wchar_t *paths[] = {step.path};
        return !step.aside[0] || RestoreKeys(step.aside, HKEY_CURRENT_USER, {paths, 1});
    }
    case Step::kRemoveEmptyKey: {
        if (!step.existed || KeyThere(step.path))
            return true;
        zantro::RegKey key;
        return RegCreateKeyExW(HKEY_CURRENT_USER, step.path, 0, nullptr, 0, KEY_WRITE, nullptr,
                               key.put(), nullptr) == ERROR_SUCCESS;
    }
    case Step::kRegister:
    case Step::kUnregister:
        return !step.aside[0] || RestoreRegistration(step.aside);
    }
    return false;
}

// Once every step succeeded: the files moved aside go, and the folders to remove, once empty.
void Commit(const Step &step)
{
    if (step.kind == Step::kRemoveFolder) {
        if (step.existed)
            RemoveDirectoryW(step.path);
        return;
    }
    if ((step.kind == Step::kPutFile || step.kind == Step::kRemoveFile) && step.aside[0] &&
        Exists(step.aside)) {
        SetFileAttributesW(step.aside, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(step.aside);
    }
}

// The end of a run, done or undone: the keys it saved (for its steps up to `last`, the one it
// may have saved keys for before its record was written), its record and its work folder go.
void ClearWork(const wchar_t *work, int last)
{
    static wchar_t file[kTextSize];
    for (int place = 0; place <= last && place < kMostSteps; ++place)
        if (WorkFile(work, place, file))
            DeleteFileW(file);
    if (JournalPath(work, file))
        DeleteFileW(file);
    RemoveDirectoryW(work);
}

} // namespace

Steps::Steps(const wchar_t *work)
{
    lstrcpynW(work_, work, kTextSize);
}

Step *Steps::Add(Step::Kind kind, const wchar_t *path, const wchar_t *other)
{
    if (count_ == kMostSteps || lstrlenW(path) >= kTextSize || lstrlenW(other) >= kTextSize) {
        full_ = true;
        return nullptr;
    }
    Step &step = steps_[count_++];
    step.kind = kind;
    lstrcpyW(step.path, path);
    lstrcpyW(step.other, other);
    step.type = REG_NONE;
    step.size = 0;
    step.done = step.changed = step.existed = false;
    step.aside[0] = step.madeKey[0] = 0;
    step.attributes = 0;
    return &step;
}

Step *Steps::AddText(Step::Kind kind, const wchar_t *key, const wchar_t *name,
                     const wchar_t *text)
{
    DWORD size = (lstrlenW(text) + 1) * sizeof(wchar_t);
    Step *step = size <= kValueSize ? Add(kind, key, name) : nullptr;
    if (!step) {
        full_ = true;
        return nullptr;
    }
    step->type = REG_SZ;
    step->size = size;
    CopyMemory(step->data, text, size);
    return step;
}

Step *Steps::AddString(const wchar_t *key, const wchar_t *name, const wchar_t *text)
{
    return AddText(Step::kSetValue, key, name, text);
}

Step *Steps::AddIdentity(const wchar_t *key, const wchar_t *name, const wchar_t *folder)
{
    return AddText(Step::kSetIdentity, key, name, folder);
}

Step *Steps::AddNumber(const wchar_t *key, const wchar_t *name, DWORD number)
{
    Step *step = Add(Step::kSetValue, key, name);
    if (!step)
        return nullptr;
    step->type = REG_DWORD;
    step->size = sizeof(number);
    CopyMemory(step->data, &number, sizeof(number));
    return step;
}

Outcome Steps::Run(int failAt, int stopAt)
{
    Outcome outcome = {kDone, -1, 0, 0};
    if (full_) {
        outcome.status = kNoFolder;
        outcome.error = ERROR_BUFFER_OVERFLOW;
        return outcome;
    }
    CreateDirectoryW(work_, nullptr);
    Journal journal(stopAt);
    if (!journal.Open(work_)) {
        outcome = {kNoFolder, -1, GetLastError(), 0};
        ClearWork(work_, -1);
        return outcome;
    }
    for (int i = 0; i < count_; ++i) {
        Status status = i == failAt ? kNotRegistered : Do(steps_[i], work_, i, journal);
        // Stopped as though the process had ended there: the record stays, for the next run.
        if (journal.stopped() || (status == kDone && journal.StopsAt(2 * i + 1)))
            return {kNoFolder, i, ERROR_CANCELLED, 0};
        if (status == kDone)
            continue;
        outcome = {status, i, i == failAt ? ERROR_GEN_FAILURE : GetLastError(), 0};
        for (int j = i + 1; j-- > 0;)
            if (!Undo(steps_[j]))
                ++outcome.undoFailed;
        journal.Close();
        ClearWork(work_, i);
        return outcome;
    }
    if (!journal.Committing() || journal.StopsAt(2 * count_))
        return {kDone, -1, ERROR_CANCELLED, 0};
    for (int i = 0; i < count_; ++i)
        Commit(steps_[i]);
    journal.Close();
    ClearWork(work_, count_);
    return outcome;
}

Recovery Steps::Recover()
{
    Recovery recovery = {false, 0};
    static wchar_t path[kTextSize];
    if (!JournalPath(work_, path))
        return recovery;
    JournalHeader header = {};
    {
        Handle file(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file.ok())
            return recovery;
        recovery.found = true;
        DWORD read = 0;
        if (!ReadFile(file.get(), &header, sizeof(header), &read, nullptr) ||
            read != sizeof(header) || header.magic != kJournalMagic ||
            header.stepSize != sizeof(Step) || header.count > static_cast<DWORD>(kMostSteps)) {
            // What such a run changed cannot be told, so it is not given back.
            header = {};
            recovery.undoFailed = 1;
        }
        count_ = 0;
        for (DWORD i = 0; i < header.count; ++i, ++count_)
            if (!ReadFile(file.get(), &steps_[i], sizeof(Step), &read, nullptr) ||
                read != sizeof(Step))
                break;
    }
    if (header.state == kCommitting && count_ == static_cast<int>(header.count)) {
        for (int i = 0; i < count_; ++i)
            Commit(steps_[i]);
        recovery.committed = true;
    } else {
        // Steps whose records were cut short are not given back either.
        recovery.undoFailed += static_cast<int>(header.count) - count_;
        for (int i = count_; i-- > 0;)
            if (!Undo(steps_[i]))
                ++recovery.undoFailed;
    }
    ClearWork(work_, header.magic == kJournalMagic ? static_cast<int>(header.count) : kMostSteps);
    count_ = 0;
    return recovery;
}

int Regsvr32(const wchar_t *component, bool unregister)
{
    static wchar_t line[kTextSize + MAX_PATH + 32];
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || lstrlenW(component) >= kTextSize)
        return -1;
    wsprintfW(line, L"\"%s\\regsvr32.exe\" %s/s /n /i:user \"%s\"", system,
              unregister ? L"/u " : L"", component);
    // regsvr32 ends with this process, however it ends: a run stopped while the component
    // registers leaves no program writing keys after the next run has given them back.
    static HANDLE job;
    if (!job) {
        job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                            sizeof(limits))) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    // A start that fails is tried twice more: a machine under load (Wine's, seen once in a few
    // hundred installs) may fail to start a program that starts a moment later.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt)
            Sleep(500);
        started = CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &startup, &process) != FALSE;
    }
    if (!started)
        return -1;
    Handle thread(process.hThread), running(process.hProcess);
    if (job)
        AssignProcessToJobObject(job, running.get());
    ResumeThread(thread.get());
    DWORD status = 0;
    if (WaitForSingleObject(running.get(), 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(running.get(), &status)) {
        TerminateProcess(running.get(), 1);
        return -1;
    }
    return static_cast<int>(status);
}

} // namespace plugin
