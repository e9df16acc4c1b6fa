/*
 * What an install, an upgrade and an uninstall do, as lists of steps: the checks that refuse
 * before anything changes, the files and folders of an install, and every key it writes.
 *
 * An install records under its uninstall entry the folders and the keys it made (MadeFolder,
 * MadeKeys), so that its uninstall removes those once empty and leaves every key that was
 * there before; what its folder is on disk (InstallIdentity), so that only that folder is ever
 * taken for it; and another's menu entry that it replaced (EarlierMenu...), which its
 * uninstall gives back.
 */
#include "plan.h"
#include "folders.h"
#include "keys.h"
#include "options.h"
#include "run.h"

#include "../shared/identity.h"
#include "../shared/registry.h"

namespace plugin {

#define ZANTRO_FILE_NAME(path, who) ZANTRO_WIDE(path),
const wchar_t *const kFiles[] = {ZANTRO_FILES(ZANTRO_FILE_NAME)};
#undef ZANTRO_FILE_NAME
const int kFileCount = ARRAYSIZE(kFiles);
#define ZANTRO_FOLDER_NAME(path) ZANTRO_WIDE(path),
const wchar_t *const kFolders[] = {ZANTRO_FOLDERS(ZANTRO_FOLDER_NAME)};
#undef ZANTRO_FOLDER_NAME
const int kFolderCount = ARRAYSIZE(kFolders);

namespace {

const wchar_t kSettingsKey[] = L"Software\\Pelorin\\zantro";
using zantro::kMenuEntryKey;
const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zantro";
using zantro::kHelperKeys;
using zantro::kStoreKeys;
// Too large for the plug-in's stack.
wchar_t path[kTextSize], source[kTextSize], text[kTextSize], key[kTextSize];

bool Join(wchar_t *into, const wchar_t *folder, const wchar_t *name)
{
    if (lstrlenW(folder) + 1 + lstrlenW(name) >= kTextSize)
        return false;
    wsprintfW(into, folder[lstrlenW(folder) - 1] == L'\\' ? L"%s%s" : L"%s\\%s", folder, name);
    return true;
}

// A number of the key under HKEY_CURRENT_USER, or `otherwise` where there is none.
DWORD ReadNumber(const wchar_t *key, const wchar_t *name, DWORD otherwise)
{
    DWORD value = 0, size = sizeof(value);
    return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS
               ? value
               : otherwise;
}

// The store's key that names the extension by its ID in that store, into `key`; false where the
// build names no ID for that store.
bool NameStoreKey(const zantro::StoreKey &store, const wchar_t *chromeStore,
                  const wchar_t *edgeStore)
{
    const wchar_t *id = store.browser == zantro::kChrome ? chromeStore
                        : store.browser == zantro::kEdge ? edgeStore
                                                         : L"";
    if (!id[0] || lstrlenW(store.key) + lstrlenW(id) >= kTextSize)
        return false;
    wsprintfW(key, L"%s%s", store.key, id);
    return true;
}

bool ReadString(const wchar_t *name, wchar_t *value)
{
    DWORD size = kTextSize * sizeof(wchar_t);
    value[0] = 0;
    return RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value,
                        &size) == ERROR_SUCCESS;
}

// The keys an install makes: each key it writes whose path is not all there, from the
// outermost missing one down, and those that the earlier install made. A list of paths, each
// ended by a NUL, and a NUL after the last (REG_MULTI_SZ).
class MadeKeys {
public:
    void Load()
    {
        DWORD size = sizeof(list_) - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"MadeKeys", RRF_RT_REG_MULTI_SZ,
                         nullptr, list_, &size) != ERROR_SUCCESS)
            size = 0;
        length_ = size / sizeof(wchar_t);
        while (length_ > 0 && list_[length_ - 1] == 0)
            --length_;
        if (length_ > 0)
            list_[length_++] = 0;
        list_[length_] = 0;
    }
    void Add(const wchar_t *written)
    {
        static wchar_t missing[kTextSize], at[kTextSize];
        MissingKey(written, missing);
        if (!missing[0])
            return;
        lstrcpyW(at, written);
        int outer = lstrlenW(missing);
        for (;;) {
            Put(at);
            int length = lstrlenW(at);
            if (length <= outer)
                return;
            while (length > 0 && at[length - 1] != L'\\')
                --length;
            at[length > 0 ? length - 1 : 0] = 0;
        }
    }
    // The list's bytes, its last NUL included.
    const wchar_t *list() const { return list_; }
    DWORD size() const { return (length_ + 1) * sizeof(wchar_t); }
    // The keys, the longest (the deepest) first.
    template <typename Each> void Deepest(Each each) const
    {
        for (int longest = kTextSize; longest > 0; --longest)
            for (const wchar_t *p = list_; *p; p += lstrlenW(p) + 1)
                if (lstrlenW(p) == longest)
                    each(p);
    }

private:
    void Put(const wchar_t *made)
    {
        for (const wchar_t *p = list_; *p; p += lstrlenW(p) + 1)
            if (lstrcmpiW(p, made) == 0)
                return;
        int length = lstrlenW(made);
        if ((length_ + length + 2) * sizeof(wchar_t) > kValueSize)
            return;
        lstrcpyW(list_ + length_, made);
        length_ += length + 1;
        list_[length_] = 0;
    }
    wchar_t list_[kValueSize / sizeof(wchar_t) + 1];
    int length_ = 0;
};

MadeKeys made;

// The files that the install put in its folder, as its record lists them (Files: each name
// below the folder, ended by a NUL, and a NUL after the last), so that a later release removes
// an earlier one's files, and no other; a record of a release that listed none is this list.
// A name of the record is one below the folder: no drive, no root, no "..".
bool BelowFolder(const wchar_t *name)
{
    if (!name[0] || name[0] == L'\\' || name[0] == L'/')
        return false;
    for (const wchar_t *p = name; *p; ++p)
        if (*p == L':' || (p[0] == L'.' && p[1] == L'.' && (p == name || p[-1] == L'\\' ||
                                                            p[-1] == L'/')))
            return false;
    return true;
}

// This release's files as such a list; gives its length in characters, its last NUL included.
DWORD ListFiles(wchar_t *into)
{
    DWORD at = 0;
    for (const wchar_t *name : kFiles) {
        lstrcpyW(into + at, name);
        at += lstrlenW(name) + 1;
    }
    into[at++] = 0;
    return at;
}

wchar_t installed[kValueSize / sizeof(wchar_t) + 1];
const wchar_t *RecordedFiles()
{
    DWORD size = sizeof(installed) - 2 * sizeof(wchar_t);
    ZeroMemory(installed, sizeof(installed));
    if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"Files", RRF_RT_REG_MULTI_SZ, nullptr,
                     installed, &size) == ERROR_SUCCESS && installed[0]) {
        // Only the names below the folder are kept.
        int kept = 0;
        for (int at = 0; installed[at];) {
            int length = lstrlenW(installed + at);
            if (BelowFolder(installed + at)) {
                // Forward, one character at a time: `kept` is never past `at`.
                for (int i = 0; i <= length; ++i)
                    installed[kept + i] = installed[at + i];
                kept += length + 1;
            }
            at += length + 1;
        }
        installed[kept] = 0;
        return installed;
    }
    ListFiles(installed);
    return installed;
}

// The folder's own steps: each file that the record lists, the folders below it, then the
// folder and those above it up to `top`, once empty.
void RemoveInstall(const wchar_t *folder, const wchar_t *running, const wchar_t *top,
                   Steps *steps)
{
    for (const wchar_t *name = RecordedFiles(); *name; name += lstrlenW(name) + 1)
        if (Join(path, folder, name) && !(running[0] && SameFolder(path, running)))
            steps->Add(Step::kRemoveFile, path);
    for (int i = kFolderCount; i-- > 0;)
        if (Join(path, folder, kFolders[i]))
            steps->Add(Step::kRemoveFolder, path);
    lstrcpyW(path, folder);
    int topLength = lstrlenW(top);
    do {
        steps->Add(Step::kRemoveFolder, path);
        if (!topLength || lstrlenW(path) <= topLength)
            break;
    } while (ParentFolder(path));
}

void AddSetValue(Steps *steps, const wchar_t *at, const wchar_t *name, const wchar_t *value)
{
    made.Add(at);
    steps->AddString(at, name, value);
}

// Whether a menu entry's page is one to give back: a file that is there.
bool IsPage(const wchar_t *page)
{
    return page[0] && Exists(page) && !IsFolder(page);
}

} // namespace

int CheckDatabase(const wchar_t *database, wchar_t *whole)
{
    lstrcpynW(whole, database, kTextSize);
    if (!database[0])
        return 1;
    DWORD length = GetFullPathNameW(database, kTextSize, whole, nullptr);
    if (length == 0 || length >= static_cast<DWORD>(kTextSize)) {
        lstrcpynW(whole, database, kTextSize);
        return 6;
    }
    for (const wchar_t *p = whole; *p; ++p)
        if (*p == L'*' || *p == L'?')
            return 2;
    // The component opens the file by its ANSI path, which MAX_PATH bounds.
    if (length >= MAX_PATH)
        return 6;
    DWORD attributes = GetFileAttributesW(whole);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 3;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 5;
    static char ansi[kTextSize * 2];
    static wchar_t back[kTextSize];
    BOOL defaulted = FALSE;
    if (!WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, whole, -1, ansi, sizeof(ansi),
                             nullptr, &defaulted) ||
        defaulted || !MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, kTextSize) ||
        lstrcmpW(back, whole) != 0)
        return 4;
    return 0;
}

int CheckFolder(const wchar_t *folder, wchar_t *whole)
{
    whole[0] = 0;
    static wchar_t plain[kTextSize];
    // A \\?\ path stands for the path after it; the install names it without.
    if (Starts(folder, L"\\\\?\\UNC\\", true))
        wsprintfW(plain, L"\\\\%s", folder + 8);
    else if (Starts(folder, L"\\\\?\\", false))
        lstrcpynW(plain, folder + 4, kTextSize);
    else
        lstrcpynW(plain, folder, kTextSize);
    bool drive = ((plain[0] | 0x20) >= L'a' && (plain[0] | 0x20) <= L'z') && plain[1] == L':' &&
                 plain[2] == L'\\';
    bool share = false;
    if (plain[0] == L'\\' && plain[1] == L'\\' && plain[2] && plain[2] != L'\\' &&
        plain[2] != L'?' && plain[2] != L'.') {
        const wchar_t *p = plain + 2;
        while (*p && *p != L'\\')
            ++p;
        share = *p == L'\\' && p[1] && p[1] != L'\\';
    }
    if (!drive && !share)
        return 2;
    if (!WholeFolder(plain, whole))
        return 2;
    // Each of zantro's files must have a path that Windows programs can open.
    for (const wchar_t *name : kFiles)
        if (lstrlenW(whole) + 1 + lstrlenW(name) >= MAX_PATH)
            return 3;
    lstrcpyW(path, whole);
    do {
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return 1;
    } while (ParentFolder(path));
    // The machine's folder is known by what it is on disk, however the folder given spells it.
    static wchar_t machine[MAX_PATH];
    BY_HANDLE_FILE_INFORMATION machineFolder, here;
    if (!MachineInstall(machine) || !zantro::Identity(machine, &machineFolder))
        return 0;
    lstrcpyW(path, whole);
    do {
        if (zantro::Identity(path, &here) && zantro::SameIdentity(here, machineFolder))
            return 4;
    } while (ParentFolder(path));
    return 0;
}

bool RecordedInstall(wchar_t (&folder)[kTextSize])
{
    return ReadString(L"InstallLocation", folder) && folder[0];
}

// Whether the folder that the uninstall entry names is the install it recorded: the same
// folder on disk (where the entry records it: releases before did not), holding zantro's
// programs; never one made again in its place or another program's that took its name. (A
// folder made again may have the number of the one removed where the file system reuses
// numbers, as Wine's does: its programs tell it then.)
bool RecordedFolderIsOurs(const wchar_t *folder)
{
    static wchar_t recorded[kTextSize], now[64];
    if (!IsFolder(folder) || !HoldsInstall(folder))
        return false;
    if (!ReadString(L"InstallIdentity", recorded) || !recorded[0])
        return true;
    FolderIdentity(folder, now);
    return lstrcmpiW(recorded, now) == 0;
}

void FindEarlier(const wchar_t *folder, Earlier *earlier)
{
    earlier->same = false;
    earlier->foreign[0] = 0;
    if (!ReadString(L"InstallLocation", earlier->folder) ||
        !RecordedFolderIsOurs(earlier->folder))
        earlier->folder[0] = 0;
    earlier->same = earlier->folder[0] && SameFolder(earlier->folder, folder);
    // Another program's file of one of zantro's names is never replaced: in a folder that
    // holds no install of zantro's, any such file stops the install.
    if (HoldsInstall(folder))
        return;
    for (const wchar_t *name : kFiles)
        if (Join(path, folder, name) && Exists(path)) {
            lstrcpyW(earlier->foreign, path);
            return;
        }
}

Status PlanInstall(const InstallRequest &install, Steps *steps)
{
    static Earlier earlier;
    static wchar_t missing[kTextSize], earlierTop[kTextSize];
    FindEarlier(install.folder, &earlier);
    if (earlier.foreign[0])
        return kNoFolder;
    made = MadeKeys();
    made.Load();
    // The folders: those the install makes, from the outermost, and those below it.
    FirstMissing(install.folder, missing);
    if (missing[0]) {
        int outer = lstrlenW(missing);
        const wchar_t *levels[16];
        static wchar_t level[16][kTextSize];
        int count = 0;
        lstrcpyW(path, install.folder);
        while (count < 16 && lstrlenW(path) >= outer) {
            lstrcpyW(level[count], path);
            levels[count] = level[count];
            ++count;
            if (!ParentFolder(path))
                break;
        }
        if (lstrlenW(path) >= outer)
            return kNoFolder;
        while (count-- > 0)
            steps->Add(Step::kMakeFolder, levels[count]);
    }
    for (const wchar_t *name : kFolders)
        if (Join(path, install.folder, name))
            steps->Add(Step::kMakeFolder, path);
    ULONGLONG bytes = 0;
    for (const wchar_t *name : kFiles) {
        if (!Join(path, install.folder, name) || !Join(source, install.files, name))
            return kNoFolder;
        steps->Add(Step::kPutFile, path, source);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(source, GetFileExInfoStandard, &data))
            bytes += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }

    // As setting -s: the settings record, the component (the 64-bit one first), the menu
    // entry, the host keys.
    AddSetValue(steps, kSettingsKey, L"SarveDB_Path", install.database);
    // The keys that the component's registration for the user makes where none were.
    const wchar_t *const classes[] = {L"Software\\Classes\\CLSID", L"Software\\Classes\\Interface",
                                      L"Software\\Classes\\TypeLib"};
    for (const wchar_t *key : classes)
        made.Add(key);
    if (install.x64 && Join(path, install.folder, L"zantro64.dll"))
        steps->Add(Step::kRegister, path);
    if (Join(path, install.folder, L"zantro.dll"))
        steps->Add(Step::kRegister, path);
    // A menu entry of another's (the machine's install writes one for each user) is recorded
    // as it was, for the uninstall to give back; the entry of an earlier install of the user's
    // is this one's own, and the earlier record of another's stays.
    static wchar_t page[kTextSize], ours[kTextSize];
    DWORD pageSize = sizeof(page);
    if (RegGetValueW(HKEY_CURRENT_USER, kMenuEntryKey, nullptr, RRF_RT_REG_SZ, nullptr, page,
                     &pageSize) == ERROR_SUCCESS &&
        page[0] && Join(ours, install.folder, zantro::kMenuPage) &&
        lstrcmpiW(page, ours) != 0 &&
        !(earlier.folder[0] && Join(ours, earlier.folder, zantro::kMenuPage) &&
          lstrcmpiW(page, ours) == 0)) {
        AddSetValue(steps, kUninstallKey, L"EarlierMenuPage", page);
        steps->AddNumber(kUninstallKey, L"EarlierMenuContexts",
                         ReadNumber(kMenuEntryKey, L"Contexts", zantro::kMenuContexts));
        steps->AddNumber(kUninstallKey, L"EarlierMenuFlags", ReadNumber(kMenuEntryKey, L"Flags", 0));
    }
    made.Add(kMenuEntryKey);
    steps->AddNumber(kMenuEntryKey, L"Contexts", zantro::kMenuContexts);
    steps->AddNumber(kMenuEntryKey, L"Flags", 0);
    if (Join(path, install.folder, zantro::kMenuPage))
        AddSetValue(steps, kMenuEntryKey, L"", path);
    for (const auto &host : kHelperKeys)
        if (Join(path, install.folder, host.manifest))
            AddSetValue(steps, host.key, L"", path);
    for (const auto &store : kStoreKeys)
        if (NameStoreKey(store, install.chromeStore, install.edgeStore))
            AddSetValue(steps, key, L"update_url", store.update);

    // The uninstall entry, under Settings > Apps; the uninstaller runs in place.
    AddSetValue(steps, kUninstallKey, L"DisplayName", L"zantro");
    AddSetValue(steps, kUninstallKey, L"DisplayVersion", install.version);
    AddSetValue(steps, kUninstallKey, L"Publisher", L"Pelorin");
    if (!Join(path, install.folder, L"uninstall.exe"))
        return kNoFolder;
    AddSetValue(steps, kUninstallKey, L"DisplayIcon", path);
    AddSetValue(steps, kUninstallKey, L"InstallLocation", install.folder);
    steps->AddIdentity(kUninstallKey, L"InstallIdentity", install.folder);
    wsprintfW(text, L"\"%s\" _?=%s", path, install.folder);
    AddSetValue(steps, kUninstallKey, L"UninstallString", text);
    wsprintfW(text, L"\"%s\" /S _?=%s", path, install.folder);
    AddSetValue(steps, kUninstallKey, L"QuietUninstallString", text);
    steps->AddNumber(kUninstallKey, L"EstimatedSize", static_cast<DWORD>((bytes + 1023) / 1024));
    if (Step *step = steps->Add(Step::kSetValue, kUninstallKey, L"Files")) {
        step->type = REG_MULTI_SZ;
        step->size = ListFiles(reinterpret_cast<wchar_t *>(step->data)) * sizeof(wchar_t);
    }
    steps->AddNumber(kUninstallKey, L"NoModify", 1);
    steps->AddNumber(kUninstallKey, L"NoRepair", 1);
    // An upgrade in place keeps the earlier install's record of the folders it made.
    earlierTop[0] = 0;
    if (earlier.folder[0])
        ReadString(L"MadeFolder", earlierTop);
    // The folders that the earlier install made and that hold this one are this one's too.
    bool inside = earlier.folder[0] && IsWithin(install.folder, earlierTop);
    AddSetValue(steps, kUninstallKey, L"MadeFolder", earlier.same || inside ? earlierTop : missing);
    if (Step *step = steps->Add(Step::kSetValue, kUninstallKey, L"MadeKeys")) {
        step->type = REG_MULTI_SZ;
        step->size = made.size();
        CopyMemory(step->data, made.list(), made.size());
    }

    // An earlier install elsewhere goes last: one install, one entry. In place, the files of
    // an earlier release that this one has not go.
    if (earlier.folder[0] && !earlier.same)
        RemoveInstall(earlier.folder, L"", earlierTop, steps);
    if (earlier.same)
        for (const wchar_t *name = RecordedFiles(); *name; name += lstrlenW(name) + 1) {
            bool kept = false;
            for (const wchar_t *file : kFiles)
                kept = kept || lstrcmpiW(file, name) == 0;
            if (!kept && Join(path, install.folder, name))
                steps->Add(Step::kRemoveFile, path);
        }
    return steps->full() ? kNoFolder : kDone;
}

Status PlanUninstall(const wchar_t *folder, const wchar_t *running, const wchar_t *chromeStore,
                     const wchar_t *edgeStore, Steps *steps)
{
    static wchar_t recorded[kTextSize], top[kTextSize], x64[kTextSize], x86[kTextSize];
    // Only the install that the uninstall entry names is removed, and only from its folder.
    if (!ReadString(L"InstallLocation", recorded) || !recorded[0] ||
        !SameFolder(recorded, folder) || !RecordedFolderIsOurs(folder))
        return kNoFolder;
    ReadString(L"MadeFolder", top);
    made = MadeKeys();
    made.Load();
    if (!Join(x64, folder, L"zantro64.dll") || !Join(x86, folder, L"zantro.dll"))
        return kNoFolder;
    steps->Add(Step::kUnregister, x64, x86);
    steps->Add(Step::kRemoveKey, kSettingsKey);
    // The maker's key is zantro's own, as setting -u has it: it goes once empty, whoever
    // made it.
    steps->Add(Step::kRemoveEmptyKey, L"Software\\Pelorin");
    steps->Add(Step::kRemoveKey, kMenuEntryKey);
    // The entry that was there before the install comes back while its page is there; else
    // the machine's install's, as the machine's helper writes it for each user.
    static wchar_t page[kTextSize];
    static wchar_t machine[MAX_PATH];
    DWORD contexts = zantro::kMenuContexts, flags = 0;
    if (!ReadString(L"EarlierMenuPage", page) || !IsPage(page)) {
        page[0] = 0;
        if (MachineInstall(machine) && Join(page, machine, zantro::kMenuPage) && !IsPage(page))
            page[0] = 0;
    } else {
        contexts = ReadNumber(kUninstallKey, L"EarlierMenuContexts", contexts);
        flags = ReadNumber(kUninstallKey, L"EarlierMenuFlags", flags);
    }
    if (page[0]) {
        steps->AddNumber(kMenuEntryKey, L"Contexts", contexts);
        steps->AddNumber(kMenuEntryKey, L"Flags", flags);
        steps->AddString(kMenuEntryKey, L"", page);
    }
    for (const auto &host : kHelperKeys)
        steps->Add(Step::kRemoveKey, host.key);
    for (const auto &store : kStoreKeys)
        if (NameStoreKey(store, chromeStore, edgeStore))
            steps->Add(Step::kRemoveKey, key);
    RemoveInstall(folder, running, top, steps);
    steps->Add(Step::kRemoveKey, kUninstallKey);
    made.Deepest([&](const wchar_t *made) { steps->Add(Step::kRemoveEmptyKey, made); });
    return steps->full() ? kNoFolder : kDone;
}

bool ExtensionChanged(const Steps &steps, const wchar_t *files)
{
    if (!Join(path, files, L"extension\\"))
        return false;
    int length = lstrlenW(path);
    for (int i = 0; i < steps.count(); ++i) {
        const Step &step = steps.at(i);
        if (step.kind == Step::kPutFile && step.changed &&
            CompareStringOrdinal(step.other, length, path, length, TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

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

bool HelperHidden(Browser browser)
{
    const wchar_t *policies = browser == kChrome ? L"Software\\Policies\\Google\\Chrome"
                                                 : L"Software\\Policies\\Microsoft\\Edge";
    if (!UserHostsHidden(policies))
        return false;
    const zantro::Browser reader = browser == kChrome ? zantro::kChrome : zantro::kEdge;
    // The machine's helper, as its package registers it, in either view.
    const REGSAM views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
    for (const auto &host : kHelperKeys)
        for (REGSAM view : views) {
            zantro::RegKey machine;
            if (host.browser == reader &&
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, host.key, 0, KEY_READ | view,
                              machine.put()) == ERROR_SUCCESS)
                return false;
        }
    return true;
}

bool MachineInstall(wchar_t (&folder)[MAX_PATH])
{
    int length = zantro::ReadMachineInstall(folder, MAX_PATH) ? lstrlenW(folder) : 0;
    if (length > 3 && folder[length - 1] == L'\\')
        folder[--length] = 0;
    if (length && IsFolder(folder))
        return true;
    folder[0] = 0;
    return false;
}

FinishLines Finish(bool chromeHidden, bool edgeHidden, bool chromeStore, bool edgeStore)
{
    auto line = [](bool hidden, bool store) {
        return hidden ? kHiddenByPolicy : store ? kFromStore : kLoadUnpacked;
    };
    FinishLines lines;
    lines.chrome = line(chromeHidden, chromeStore);
    lines.edge = line(edgeHidden, edgeStore);
    lines.together = lines.chrome == lines.edge && lines.chrome != kFromStore;
    lines.folder = lines.chrome == kLoadUnpacked || lines.edge == kLoadUnpacked;
    return lines;
}

} // namespace plugin
