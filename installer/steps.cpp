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
#include "finder.h"

#include "../shared/registry.h"

namespace finder {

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

// Moves the file at `path` aside, to a free name beside it, while no one else has it open;
// gives 0 or the system's error. Its attributes are kept in `attributes`, read-only taken off.
DWORD SetAside(const wchar_t *path, wchar_t *aside, DWORD *attributes)
{
    *attributes = GetFileAttributesW(path);
    if (*attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if ((*attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributesW(path, *attributes & ~FILE_ATTRIBUTE_READONLY))
        return GetLastError();
    DWORD error = ERROR_FILE_EXISTS;
    if (lstrlenW(path) + 10 < kTextSize) {
        // Write access is what a running program's file refuses, on Windows as on Wine.
        Handle file(CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.ok()) {
            error = GetLastError();
        } else {
            for (int n = 0; n < 10; ++n) {
                wsprintfW(aside, n ? L"%s.~zantro%d" : L"%s.~zantro", path, n);
                if (!Exists(aside))
                    break;
            }
            error = !Exists(aside) && Rename(file.get(), aside) ? 0 : GetLastError();
            if (error == 0)
                return 0;
        }
    }
    if (*attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path, *attributes);
    aside[0] = 0;
    return error;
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

Status SetValue(Step &step)
{
    zantro::RegKey key;
    step.oldSize = sizeof(step.old);
    step.had = RegOpenKeyExW(HKEY_CURRENT_USER, step.path, 0, KEY_READ, key.put()) ==
                   ERROR_SUCCESS &&
               RegQueryValueExW(key.get(), step.other, nullptr, &step.oldType, step.old,
                                &step.oldSize) == ERROR_SUCCESS;
    MissingKey(step.path, step.madeKey);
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

bool UndoValue(Step &step)
{
    zantro::RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, step.path, 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return false;
    LONG status = step.had ? RegSetValueExW(key.get(), step.other, 0, step.oldType, step.old,
                                            step.oldSize)
                           : RegDeleteValueW(key.get(), step.other);
    return (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) &&
           RemoveEmptyKeys(step.path, step.madeKey);
}

Status PutFile(Step &step)
{
    step.aside[0] = 0;
    if (IsFolder(step.path)) {
        SetLastError(ERROR_DIRECTORY);
        return kNoFolder;
    }
    if (Exists(step.path)) {
        step.changed = !SameContents(step.other, step.path);
        if (DWORD error = SetAside(step.path, step.aside, &step.attributes)) {
            SetLastError(error);
            return FileStatus(error);
        }
    } else {
        step.changed = true;
    }
    if (CopyFileW(step.other, step.path, TRUE)) {
        step.done = true;
        return kDone;
    }
    DWORD error = GetLastError();
    if (step.aside[0])
        PutBack(step.aside, step.path, step.attributes);
    step.aside[0] = 0;
    SetLastError(error);
    return FileStatus(error);
}

Status RemoveFile(Step &step)
{
    step.aside[0] = 0;
    if (!Exists(step.path) || IsFolder(step.path))
        return kDone;
    if (DWORD error = SetAside(step.path, step.aside, &step.attributes)) {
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

Status RemoveKey(Step &step, const wchar_t *work, int place)
{
    const wchar_t *paths[] = {step.path};
    Keys keys = {paths, 1};
    if (!AnyKey(HKEY_CURRENT_USER, keys))
        return kDone;
    if (!WorkFile(work, place, step.aside) || !SaveKeys(step.aside, HKEY_CURRENT_USER, keys))
        return kNotRegistered;
    step.done = true;
    if (RemoveKeys(HKEY_CURRENT_USER, keys))
        return kDone;
    DWORD error = GetLastError();
    RestoreKeys(step.aside, HKEY_CURRENT_USER, keys);
    step.done = false;
    SetLastError(error ? error : ERROR_ACCESS_DENIED);
    return kNotRegistered;
}

Status Register(Step &step, const wchar_t *work, int place)
{
    if (!WorkFile(work, place, step.aside) || !SaveRegistration(step.aside))
        return kNotRegistered;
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
Status Unregister(Step &step, const wchar_t *work, int place)
{
    if (!WorkFile(work, place, step.aside) || !SaveRegistration(step.aside))
        return kNotRegistered;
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

Status Do(Step &step, const wchar_t *work, int place)
{
    step.done = false;
    SetLastError(0);
    switch (step.kind) {
    case Step::kPutFile:
        return PutFile(step);
    case Step::kRemoveFile:
        return RemoveFile(step);
    case Step::kMakeFolder:
        if (IsFolder(step.path))
            return kDone;
        step.done = CreateDirectoryW(step.path, nullptr) != FALSE;
        return step.done ? kDone : kNoFolder;
    case Step::kRemoveFolder:
        // Its files are only moved aside until the end: the folder goes then, once empty.
        step.done = IsFolder(step.path);
        return kDone;
    case Step::kSetValue:
        return SetValue(step);
    case Step::kRemoveKey:
        return RemoveKey(step, work, place);
    case Step::kRemoveEmptyKey:
        if (!KeyThere(step.path) || !KeyEmpty(step.path))
            return kDone;
        step.done = RegDeleteKeyW(HKEY_CURRENT_USER, step.path) == ERROR_SUCCESS;
        return step.done ? kDone : kNotRegistered;
    case Step::kRegister:
        return Register(step, work, place);
    case Step::kUnregister:
        return Unregister(step, work, place);
    }
    return kNoFolder;
}

bool Undo(Step &step)
{
    if (!step.done)
        return true;
    switch (step.kind) {
    case Step::kPutFile:
        SetFileAttributesW(step.path, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(step.path))
            return false;
        return !step.aside[0] || PutBack(step.aside, step.path, step.attributes);
    case Step::kRemoveFile:
        return PutBack(step.aside, step.path, step.attributes);
    case Step::kMakeFolder:
        return RemoveDirectoryW(step.path) != FALSE;
    case Step::kRemoveFolder:
        return true;
    case Step::kSetValue:
        return UndoValue(step);
    case Step::kRemoveKey: {
        const wchar_t *paths[] = {step.path};
        return RestoreKeys(step.aside, HKEY_CURRENT_USER, {paths, 1});
    }
    case Step::kRemoveEmptyKey: {
        zantro::RegKey key;
        return RegCreateKeyExW(HKEY_CURRENT_USER, step.path, 0, nullptr, 0, KEY_WRITE, nullptr,
                               key.put(), nullptr) == ERROR_SUCCESS;
    }
    case Step::kRegister:
    case Step::kUnregister:
        return RestoreRegistration(step.aside);
    }
    return false;
}

// Once every step succeeded, the files moved aside and the saved keys go; once the list is
// undone, the saved keys.
void Commit(Step &step)
{
    if (step.kind == Step::kRemoveFolder && step.done) {
        RemoveDirectoryW(step.path);
        return;
    }
    if (!step.aside[0] || (!step.done && step.kind != Step::kRegister &&
                           step.kind != Step::kUnregister && step.kind != Step::kRemoveKey))
        return;
    if (step.kind == Step::kPutFile || step.kind == Step::kRemoveFile)
        SetFileAttributesW(step.aside, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(step.aside);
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
    step.done = step.changed = false;
    step.aside[0] = step.madeKey[0] = 0;
    return &step;
}

Step *Steps::AddString(const wchar_t *key, const wchar_t *name, const wchar_t *text)
{
    DWORD size = (lstrlenW(text) + 1) * sizeof(wchar_t);
    Step *step = size <= kValueSize ? Add(Step::kSetValue, key, name) : nullptr;
    if (!step) {
        full_ = true;
        return nullptr;
    }
    step->type = REG_SZ;
    step->size = size;
    CopyMemory(step->data, text, size);
    return step;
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

Outcome Steps::Run(int failAt)
{
    Outcome outcome = {kDone, -1, 0, 0};
    if (full_) {
        outcome.status = kNoFolder;
        outcome.error = ERROR_BUFFER_OVERFLOW;
        return outcome;
    }
    CreateDirectoryW(work_, nullptr);
    for (int i = 0; i < count_; ++i) {
        Status status = i == failAt ? kNotRegistered : Do(steps_[i], work_, i);
        if (status == kDone)
            continue;
        outcome = {status, i, i == failAt ? ERROR_GEN_FAILURE : GetLastError(), 0};
        for (int j = i; j-- > 0;)
            if (!Undo(steps_[j]))
                ++outcome.undoFailed;
        for (int j = 0; j <= i; ++j)
            if (steps_[j].kind == Step::kRemoveKey || steps_[j].kind == Step::kRegister ||
                steps_[j].kind == Step::kUnregister)
                Commit(steps_[j]);
        return outcome;
    }
    for (int i = 0; i < count_; ++i)
        Commit(steps_[i]);
    return outcome;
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
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    Handle thread(process.hThread), running(process.hProcess);
    DWORD status = 0;
    if (WaitForSingleObject(running.get(), 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(running.get(), &status)) {
        TerminateProcess(running.get(), 1);
        return -1;
    }
    return static_cast<int>(status);
}

} // namespace finder
