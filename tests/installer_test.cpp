// The installer as a standard user runs it, silently: what it leaves in the registry is what a
// standard user's setting -s leaves, key for key; nothing under HKEY_LOCAL_MACHINE\Software
// changes, in either view; its uninstaller takes it all away again and leaves the patrol
// database as it was. Run in the 32-bit prefix and in the 64-bit one, where both components
// are registered.
#include "support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

const char kSettingsKey[] = "Software\\Pelorin\\zantro";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zantro";
// The menu entry "&QV巡回" by its code page 932 name.
const char kMenuEntryKey[] =
    "Software\\Microsoft\\Internet Explorer\\MenuExt\\\x26\x51\x56\x8f\x84\x89\xf1";
// The browsers' keys of the helper, as the list of what zantro puts on a machine names them.
const std::vector<std::string> kHostKeys = [] {
    std::vector<std::string> keys;
    for (const test::ListedHelper &helper : test::ListedHelpers())
        keys.push_back(helper.key);
    return keys;
}();
const DWORD kNoDatabase = 2;
const DWORD kNotRegistered = 3;
const DWORD kFileInUse = 4;
const DWORD kNoFolder = 5;

using Lines = std::vector<std::string>;

// What a setup leaves for the user: the settings record, the per-user registration, the menu
// entry and the host keys, each line led by its key.
Lines UserState()
{
    Lines lines;
    auto add = [&](const std::string &name, const Lines &tree) {
        for (const std::string &line : tree)
            lines.push_back(name + ":" + line);
    };
    add(kSettingsKey, test::Tree(HKEY_CURRENT_USER, kSettingsKey));
    add("classes", test::RegistrationEntries(HKEY_CURRENT_USER));
    add("menu", test::Tree(HKEY_CURRENT_USER, kMenuEntryKey));
    for (const std::string &key : kHostKeys)
        add(key, test::Tree(HKEY_CURRENT_USER, key));
    return lines;
}

// Whether anything under HKEY_LOCAL_MACHINE\Software, in either view of the registry, changes
// while the watch lives: a key or a value made, changed or deleted.
class MachineWatch {
public:
    MachineWatch()
    {
        for (int i = 0; i < 2; i++) {
            REGSAM view = i ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
            events_[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_NOTIFY | view, &keys_[i]) !=
                    ERROR_SUCCESS ||
                RegNotifyChangeKeyValue(keys_[i], TRUE,
                                        REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                        events_[i], TRUE) != ERROR_SUCCESS)
                failed_ = true;
        }
    }
    ~MachineWatch()
    {
        for (int i = 0; i < 2; i++) {
            RegCloseKey(keys_[i]);
            CloseHandle(events_[i]);
        }
    }
    // "unchanged", or what was seen.
    std::string Seen() const
    {
        if (failed_)
            return "no watch";
        for (int i = 0; i < 2; i++)
            if (WaitForSingleObject(events_[i], 0) == WAIT_OBJECT_0)
                return i ? "a change in the 64-bit view" : "a change in the 32-bit view";
        return "unchanged";
    }

private:
    HKEY keys_[2] = {};
    HANDLE events_[2] = {};
    bool failed_ = false;
};

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ClearRegistrations();
        database = test::NewDatabase(data, "kept\r\n");
        // A blank, an apostrophe (as in a profile folder such as C:\Users\O'Brien) and 巡回.
        folder = place.Path("O'Brien zantro \x8f\x84\x89\xf1");
    }
    void TearDown() override
    {
        for (const std::string &at : {folder, other})
            if (test::Exists(at + "\\uninstall.exe"))
                test::RunUninstaller(at);
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, kUninstallKey);
    }

    test::ScratchFolder data, place;
    std::string database, folder, other = place.Path("other");
};

// A silent install, then the trees against setting -s's in the same folder; its entry under
// Settings > Apps; an entry appended through the installed host; the silent uninstall.
TEST_F(InstallerTest, SilentInstallSetsUpWhatSettingDoes)
{
    MachineWatch machine;
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const Lines installed = UserState();
    EXPECT_EQ("unchanged", machine.Seen()) << "nothing machine-wide";
    // The files and the helper's keys of the list, and its manifests, as the package's are.
    test::ExpectListedInstall(folder, true, HKEY_CURRENT_USER);

    const struct {
        const char *name;
        std::string data;
    } values[] = {
        {"DisplayName", "zantro"},
        {"DisplayVersion", ZANTRO_VERSION},
        {"Publisher", "Pelorin"},
        {"DisplayIcon", folder + "\\uninstall.exe"},
        {"InstallLocation", folder},
        {"UninstallString", "\"" + folder + "\\uninstall.exe\" _?=" + folder},
        {"QuietUninstallString", "\"" + folder + "\\uninstall.exe\" /S _?=" + folder},
    };
    for (const auto &v : values) {
        DWORD type = 0;
        EXPECT_EQ(v.data + '\0', test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, v.name, &type))
            << v.name;
        EXPECT_EQ((DWORD)REG_SZ, type) << v.name;
    }
    for (const char *name : {"NoModify", "NoRepair", "EstimatedSize"}) {
        DWORD type = 0;
        std::string data = test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, name, &type);
        EXPECT_EQ((DWORD)REG_DWORD, type) << name;
        ASSERT_EQ(4u, data.size()) << name;
        DWORD value = *(const DWORD *)data.data();
        if (std::string(name) == "EstimatedSize")
            EXPECT_TRUE(value > 300 && value < 2000) << "KiB: " << value;
        else
            EXPECT_EQ(1u, value) << name;
    }

    test::RunOptions host;
    const std::string frame =
        test::Frame(R"({"title": "t", "url": "http://example.com/", "sw": 1, "depth": 0})");
    host.input = &frame;
    EXPECT_EQ(std::vector<std::string>{R"({"ok":true})"},
              test::Unframe(test::Run("\"" + folder + "\\zantro-host.exe\"", host).output));
    const std::string entries = "kept\r\nt\thttp://example.com/\t1\t0\r\n";
    EXPECT_EQ(entries, test::ReadBytes(database));

    // The quiet uninstall string as Settings > Apps runs it: done when it ends.
    std::string quiet = test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "QuietUninstallString");
    quiet.pop_back();
    test::RunOptions limited;
    limited.limited = true;
    EXPECT_EQ(0u, test::Run(quiet, limited).status);
    EXPECT_EQ(Lines{}, UserState());
    for (int waited = 0; waited < 10000 && test::Exists(folder); waited += 50)
        Sleep(50); // the uninstaller's own file, once it has ended
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, "Software\\Pelorin")) << "it was empty";
    EXPECT_FALSE(test::Exists(folder));
    EXPECT_EQ(entries, test::ReadBytes(database)) << "the database, byte for byte";
    EXPECT_EQ("unchanged", machine.Seen());

    // A standard user's setting -s in the same folder, with the same database.
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    for (const char *file : {"setting.exe", "zantro.dll", "zantro64.dll", "AddRoundList.html",
                             "com.pelorin.zantro.chromium.json",
                             "com.pelorin.zantro.firefox.json"})
        ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(), (folder + "\\" + file).c_str(),
                              FALSE));
    test::RunOptions setting;
    setting.limited = true;
    setting.directory = folder.c_str();
    setting.chooseFile = database.c_str();
    ASSERT_EQ(0u, test::Run("\"" + folder + "\\setting.exe\" -s", setting).status);
    EXPECT_EQ(installed, UserState());
    setting.chooseFile = nullptr;
    EXPECT_EQ(0u, test::Run("\"" + folder + "\\setting.exe\" -u", setting).status);
    EXPECT_FALSE(installed.empty());
}

// Installing again, silently and without /DB=, goes to the same folder, keeps the database,
// replaces the files and keeps one uninstall entry.
TEST_F(InstallerTest, InstallingAgainReplacesTheFilesAndKeepsTheDatabase)
{
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const Lines installed = UserState();
    test::WriteBytes(folder + "\\readme-en.txt", "changed");
    ASSERT_TRUE(DeleteFileA((folder + "\\zantro-host.exe").c_str()));

    ASSERT_EQ(0u, test::RunInstaller(""));
    EXPECT_EQ(installed, UserState());
    EXPECT_EQ(test::ReadBytes(test::InstallPath("readme-en.txt")),
              test::ReadBytes(folder + "\\readme-en.txt"));
    EXPECT_TRUE(test::Exists(folder + "\\zantro-host.exe"));
    std::vector<std::string> entries;
    const char uninstallKeys[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    for (const std::string &key : test::SubKeys(HKEY_CURRENT_USER, uninstallKeys))
        if (key.find("zantro") != std::string::npos)
            entries.push_back(key);
    EXPECT_EQ(std::vector<std::string>{"zantro"}, entries);
    EXPECT_EQ(folder + '\0', test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation"));

    // A file of the user's in the folder keeps it, and itself.
    test::WriteBytes(folder + "\\notes.txt", "mine");
    EXPECT_EQ(0u, test::RunUninstaller(folder));
    EXPECT_EQ("mine", test::ReadBytes(folder + "\\notes.txt"));
    EXPECT_FALSE(test::Exists(folder + "\\extension"));
    EXPECT_EQ(Lines{}, UserState());
}

// Without a patrol database nothing is installed, and the silent install says so.
TEST_F(InstallerTest, NoDatabaseInstallsNothing)
{
    CreateDirectoryA(data.Path("folder.dat").c_str(), nullptr);
    const struct {
        const char *name;
        std::string options;
        const char *record; // the settings record beforehand; null: none
    } cases[] = {
        {"/DB= names a missing file", "/DB=" + data.Path("missing.dat"), nullptr},
        {"/DB= names a folder", "/DB=" + data.Path("folder.dat"), nullptr},
        {"no /DB=, no settings record, and a database only in the temporary folder", "",
         nullptr},
        {"no /DB=, and the record's database is gone", "", "missing.dat"},
        {"/DB= names a missing file beside a good record", "/DB=" + data.Path("missing.dat"),
         "SarveDB.dat"},
        {"/DB= with a wildcard that matches the database", "/DB=" + data.Path("*.dat"), nullptr},
        {"/DB= with a question mark", "/DB=" + data.Path("Sarve?B.dat"), nullptr},
        {"/DB= relative, from a folder without it", "/DB=SarveDB.dat", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
        if (c.record)
            test::StorePath(data.Path(c.record));
        const Lines before = UserState();
        EXPECT_EQ(kNoDatabase, test::RunInstaller(c.options + " /D=" + folder, place.path().c_str()));
        EXPECT_EQ(before, UserState());
        EXPECT_FALSE(test::Exists(folder));
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    }
}

// A record whose database's path the ANSI code page writes only by best fit: the component
// would read another file's path from it. Refused, as the record stands, and nothing is
// installed.
TEST_F(InstallerTest, PathsTheCodePageCannotCarryAreRefused)
{
    ASSERT_EQ(932u, GetACP());
    const std::wstring base(data.path().begin(), data.path().end());
    const struct {
        const char *name;
        std::wstring folder;
    } cases[] = {
        {"an e with an accent, which becomes e", L"Caf\u00e9"},
        {"a u with a diaeresis, which becomes u", L"M\u00fcller"},
        {"a yen sign, which becomes a backslash", L"a\u00a5b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = base + L"\\" + c.folder + L"\\SarveDB.dat";
        CreateDirectoryW((base + L"\\" + c.folder).c_str(), nullptr);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        CloseHandle(file);
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, kSettingsKey, &key));
        RegSetValueExW(key, L"SarveDB_Path", 0, REG_SZ, (const BYTE *)path.c_str(),
                       (DWORD)(path.size() + 1) * sizeof(wchar_t));
        RegCloseKey(key);
        const Lines before = UserState();
        EXPECT_EQ(kNoDatabase, test::RunInstaller("/D=" + folder));
        EXPECT_EQ(before, UserState());
        EXPECT_FALSE(test::Exists(folder));
        // The scratch folder's removal goes by ANSI names.
        DeleteFileW(path.c_str());
        RemoveDirectoryW((base + L"\\" + c.folder).c_str());
    }
}

// A relative /DB= is made whole from the folder that the installer was started in.
TEST_F(InstallerTest, RelativeDatabaseIsMadeWhole)
{
    ASSERT_EQ(0u, test::RunInstaller("/DB=SarveDB.dat /D=" + folder, data.path().c_str()));
    EXPECT_EQ(database + '\0', test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"));
}

// A file with its folders, made as needed.
void PlaceFile(const std::string &path)
{
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    test::WriteBytes(path, "found\r\n");
}

// The file and the folders made for it, up to the known folder `top`.
void RemoveFile(const std::string &path, const std::string &top)
{
    DeleteFileA(path.c_str());
    for (std::string at = path.substr(0, path.rfind('\\')); at.size() > top.size();
         at = at.substr(0, at.rfind('\\')))
        RemoveDirectoryA(at.c_str());
}

// Without /DB= and without a settings record, the database is the one file named SarveDB.dat
// in the user's Documents, Desktop, AppData folders or Program Files, up to three folders
// down. Under Program Files, the copy that Windows keeps for the user in VirtualStore, once it
// exists, is the file that a patrol program of the older kind reads: it is recorded. With
// several, nothing is guessed.
TEST_F(InstallerTest, SilentInstallUsesTheOneDatabaseFound)
{
    const std::string documents = test::KnownFolder(CSIDL_PERSONAL),
                      roaming = test::KnownFolder(CSIDL_APPDATA),
                      local = test::KnownFolder(CSIDL_LOCAL_APPDATA),
                      programs = test::KnownFolder(CSIDL_PROGRAM_FILESX86);
    ASSERT_NE("", documents);
    ASSERT_NE("", programs);
    const std::string patrol = "\\zantro test patrol\\SarveDB.dat";
    const std::string store = local + "\\VirtualStore" + programs.substr(2) + patrol;
    const struct {
        const char *name;
        std::vector<std::string> files; // [top, path below it]...
        const char *record;             // the settings record beforehand; null: none
        DWORD status;
        std::string recorded;
    } cases[] = {
        {"one in Documents", {documents, patrol}, nullptr, 0, documents + patrol},
        {"one three folders down in AppData\\Roaming",
         {roaming, "\\a\\b\\c\\SarveDB.dat"}, nullptr, 0, roaming + "\\a\\b\\c\\SarveDB.dat"},
        {"one under Program Files with its VirtualStore copy",
         {programs, patrol, local, store.substr(local.size())}, nullptr, 0, store},
        {"one under Program Files alone", {programs, patrol}, nullptr, 0, programs + patrol},
        {"one four folders down: not looked for", {roaming, "\\a\\b\\c\\d\\SarveDB.dat"},
         nullptr, kNoDatabase, ""},
        {"two", {documents, patrol, roaming, patrol}, nullptr, kNoDatabase, ""},
        {"one, and a settings record that names another", {documents, patrol}, "SarveDB.dat",
         0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
        if (c.record)
            test::StorePath(data.Path(c.record));
        for (size_t i = 0; i < c.files.size(); i += 2)
            PlaceFile(c.files[i] + c.files[i + 1]);
        const Lines before = UserState();
        EXPECT_EQ(c.status, test::RunInstaller("/D=" + folder));
        if (c.status == 0) {
            const std::string recorded = c.record ? database : c.recorded;
            EXPECT_EQ(recorded + '\0',
                      test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"));
            EXPECT_EQ(0u, test::RunUninstaller(folder));
        } else {
            EXPECT_EQ(before, UserState());
            EXPECT_FALSE(test::Exists(folder));
        }
        for (size_t i = 0; i < c.files.size(); i += 2)
            RemoveFile(c.files[i] + c.files[i + 1], c.files[i]);
    }
}

// The host's name of a file, in UTF-8.
std::string HostName(const std::string &path)
{
    auto unixName = (char *(CDECL *)(const wchar_t *))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    wchar_t wide[MAX_PATH];
    if (!unixName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return "";
    char *name = unixName(wide);
    std::string copy = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return copy;
}

// Runs a shell command of the host (Wine starts host programs too) and waits, up to a minute,
// for the file `done` that it makes last.
void OnTheHost(const std::string &command, const std::string &done)
{
    const std::string line = "Z:\\bin\\sh -c \"" + command + " && touch \\\"" + HostName(done) +
                             "\\\"\"";
    std::wstring wide(line.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, &wide[0], (int)wide.size()));
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (int waited = 0; waited < 60000 && !test::Exists(done); waited += 100)
        Sleep(100);
    ASSERT_TRUE(test::Exists(done)) << "not done within a minute: " << command;
}

// A search that ran out of its time guesses nothing. The one file in AppData\Local is
// installed with; with a folder of 200,000 files on the Desktop, which the search cannot go
// through in its time, a silent install is not sure of it and installs nothing (2).
TEST_F(InstallerTest, ASearchCutShortInstallsNothing)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    const std::string local = test::KnownFolder(CSIDL_LOCAL_APPDATA);
    const std::string live = local + "\\zantro test patrol\\SarveDB.dat";
    PlaceFile(live);
    ASSERT_EQ(0u, test::RunInstaller("/D=" + folder));
    EXPECT_EQ(live + '\0', test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"));
    ASSERT_EQ(0u, test::RunUninstaller(folder));

    const std::string many = test::KnownFolder(CSIDL_DESKTOPDIRECTORY) + "\\zantro many files",
                      done = place.Path("made");
    ASSERT_TRUE(CreateDirectoryA(many.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::string at = HostName(many);
    ASSERT_NE("", at);
    OnTheHost("cd \\\"" + at + "\\\" && seq 200000 | xargs touch", done);
    const Lines before = UserState();
    EXPECT_EQ(kNoDatabase, test::RunInstaller("/D=" + folder));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::Exists(folder));
    RemoveFile(live, local);
    DeleteFileA(done.c_str());
    OnTheHost("rm -rf \\\"" + at + "\\\"", done);
}

// A /D= that passes through an existing file, or that is no full path, installs nowhere.
TEST_F(InstallerTest, FolderThroughAFileOrRelativeIsRefused)
{
    test::WriteBytes(place.Path("blocked"), "a file");
    const Lines before = UserState();
    EXPECT_EQ(kNoFolder, test::RunInstaller("/DB=" + database + " /D=" + place.Path("blocked\\zantro")));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    char local[MAX_PATH] = "";
    GetEnvironmentVariableA("LOCALAPPDATA", local, sizeof(local));
    EXPECT_FALSE(test::Exists(std::string(local) + "\\Programs\\zantro")) << "nor elsewhere";
    EXPECT_EQ("a file", test::ReadBytes(place.Path("blocked")));

    EXPECT_EQ(kNoFolder,
              test::RunInstaller("/DB=" + database + " /D=zantro", place.path().c_str()));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::Exists(place.Path("zantro")));
    // A server's name alone names no share.
    EXPECT_EQ(kNoFolder, test::RunInstaller("/DB=" + database + " /D=\\\\server"));
    EXPECT_EQ(before, UserState());
}

// A patrol list at a path that the component cannot open (MAX_PATH characters or more) is
// refused as no patrol list, and nothing is installed.
TEST_F(InstallerTest, APatrolListTooLongToOpenIsRefused)
{
    std::string path = data.Path("");
    path += std::string(MAX_PATH - path.size() - 4, 'n') + ".dat";
    ASSERT_EQ((size_t)MAX_PATH, path.size());
    std::wstring wide = L"\\\\?\\" + std::wstring(path.begin(), path.end());
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    const Lines before = UserState();
    EXPECT_EQ(kNoDatabase, test::RunInstaller("/DB=" + path + " /D=" + folder));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::Exists(folder));
    DeleteFileW(wide.c_str());
}

// The uninstall entry's commands as deployment tools and administrators run them quietly: its
// quiet command as it stands, and its UninstallString with a /S after it (which its _?= would
// take as part of the folder). Each removes the install, and is done when it ends.
TEST_F(InstallerTest, TheUninstallEntrysCommandsRunQuietly)
{
    const struct {
        const char *name;
        const char *value;
        std::string after;
    } cases[] = {
        {"the quiet command", "QuietUninstallString", ""},
        {"UninstallString and /S", "UninstallString", " /S"},
        {"UninstallString and /S, blanks apart", "UninstallString", "   /S  "},
    };
    test::RunOptions limited;
    limited.limited = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
        std::string command = test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, c.value);
        ASSERT_FALSE(command.empty());
        command.pop_back();
        EXPECT_EQ(0u, test::Run(command + c.after, limited).status);
        EXPECT_EQ(Lines{}, UserState());
        for (int waited = 0; waited < 10000 && test::Exists(folder); waited += 50)
            Sleep(50); // the uninstaller's own file, once it has ended
        EXPECT_FALSE(test::Exists(folder));
        EXPECT_EQ("kept\r\n", test::ReadBytes(database));
    }
}

// The uninstaller run in place, as Settings > Apps runs it, removes its own file once it has
// ended, and then the folders that the install made, those above its own too; a folder that
// was there stays.
TEST_F(InstallerTest, TheUninstallRemovesTheFoldersTheInstallMade)
{
    const std::string made = place.Path("made"), deep = made + "\\deeper\\zantro";
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + deep));
    EXPECT_EQ(made + '\0', test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "MadeFolder"));
    EXPECT_EQ(0u, test::RunUninstaller(deep));
    for (int waited = 0; waited < 10000 && test::Exists(made); waited += 50)
        Sleep(50);
    EXPECT_FALSE(test::Exists(made)) << "within ten seconds of its end";
    EXPECT_TRUE(test::Exists(place.path()));
}

// The folder of the machine's install for every user (its package's record names it) is no
// folder for a user's own, however /D= spells it: the install is refused, and the machine's
// files stay as they are.
TEST_F(InstallerTest, TheMachinesFolderIsLeftAlone)
{
    const std::string machine = data.Path("Program Files\\zantro");
    ASSERT_TRUE(CreateDirectoryA(data.Path("Program Files").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(machine.c_str(), nullptr));
    // The package's own files, which the installer would take for an earlier install of its own.
    for (const char *file : {"zantro.dll", "setting.exe", "zantro-host.exe"})
        ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(), (machine + "\\" + file).c_str(),
                              FALSE));
    const std::string component = test::ReadBytes(machine + "\\zantro.dll");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelorin\\zantro", 0,
                                             nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                             nullptr, &key, nullptr));
    const std::string recorded = machine + "\\";
    RegSetValueExA(key, "InstallFolder", 0, REG_SZ, (const BYTE *)recorded.c_str(),
                   (DWORD)recorded.size() + 1);
    RegCloseKey(key);
    const Lines before = UserState();
    for (const std::string &given : {machine, data.Path("Program Files\\.\\ZANTRO"),
                                     machine + "\\mine"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(kNoFolder, test::RunInstaller("/DB=" + database + " \"/D=" + given + "\""));
        EXPECT_EQ(before, UserState());
        EXPECT_EQ(component, test::ReadBytes(machine + "\\zantro.dll"));
        EXPECT_FALSE(test::Exists(machine + "\\uninstall.exe"));
    }
    // Beside it, a user's own install goes ahead.
    EXPECT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    EXPECT_EQ(0u, test::RunUninstaller(folder));
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelorin\\zantro", KEY_WOW64_64KEY, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelorin", KEY_WOW64_64KEY, 0);
    for (const char *file : {"zantro.dll", "setting.exe", "zantro-host.exe"})
        DeleteFileA((machine + "\\" + file).c_str());
    RemoveDirectoryA(machine.c_str());
    RemoveDirectoryA(data.Path("Program Files").c_str());
}

// An option longer than the installer holds whole is refused, as the path it names would be:
// cut, it would name another file, here the database itself, whose path the blanks after it
// leave whole.
TEST_F(InstallerTest, AnOptionTooLongIsRefusedNotCut)
{
    const std::string blanks(1100, ' ');
    const struct {
        const char *name;
        std::string options;
        DWORD status;
    } cases[] = {
        {"a /DB= too long", "\"/DB=" + database + blanks + "\" /D=" + folder, kNoDatabase},
        {"a /D= too long", "/DB=" + database + " \"/D=" + folder + blanks + "\"", kNoFolder},
    };
    const Lines before = UserState();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, test::RunInstaller(c.options));
        EXPECT_EQ(before, UserState());
        EXPECT_FALSE(test::Exists(folder));
    }
}

// The installer's record of the run in progress, as the next run finds it: the steps begun,
// and whether every step had succeeded (2); {-1, 0} while there is none.
struct Journal {
    int count;
    DWORD state;
};
Journal ReadJournal()
{
    static const std::string path =
        test::KnownFolder(CSIDL_LOCAL_APPDATA) + "\\zantro-setup\\journal";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {-1, 0};
    DWORD header[4] = {}, read = 0;
    bool whole = ReadFile(file, header, sizeof(header), &read, nullptr) && read == sizeof(header);
    CloseHandle(file);
    return whole ? Journal{(int)header[3], header[2]} : Journal{-1, 0};
}

// Every file below the folders, with its bytes, and the user's keys of zantro's: what a run
// may change.
Lines Machine(const std::vector<std::string> &folders)
{
    Lines lines = UserState();
    if (test::KeyExists(HKEY_CURRENT_USER, "Software\\Pelorin"))
        lines.push_back("the maker's key");
    // What the folder is on disk differs for each folder made, the same one included.
    for (const std::string &line : test::Tree(HKEY_CURRENT_USER, kUninstallKey))
        if (line.find("|InstallIdentity|") != std::string::npos)
            lines.push_back("entry: the folder's identity");
        else if (line.find("EstimatedSize") == std::string::npos)
            lines.push_back("entry:" + line);
    std::function<void(const std::string &)> walk = [&](const std::string &at) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((at + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do {
            std::string name = data.cFileName, path = at + "\\" + name;
            if (name == "." || name == "..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                lines.push_back(path + "\\");
                walk(path);
            } else {
                std::string bytes = test::ReadBytes(path);
                lines.push_back(path + " " + std::to_string(bytes.size()) + " " +
                                std::to_string(std::hash<std::string>()(bytes)));
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    };
    for (const std::string &folder : folders) {
        if (test::Exists(folder))
            lines.push_back(folder + "\\");
        walk(folder);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What one state holds that the other does not, and the other way round.
std::string Difference(const Lines &a, const Lines &b)
{
    Lines more, less;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(more));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(less));
    return "more: " + testing::PrintToString(more) + ", less: " + testing::PrintToString(less);
}

// Stops a run from outside, as Task Manager ends a program, once its record says that step
// `at` has begun, or that every step succeeded (never, for a negative `at`). Gives where it stopped the run: 0 it ended
// first, 1 at the step, 2 past its last step.
int StopAt(const std::string &line, int at)
{
    STARTUPINFOA startup = {sizeof(startup)};
    PROCESS_INFORMATION process;
    std::string command = line;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 0;
    int stopped = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 120000;) {
        if (WaitForSingleObject(process.hProcess, at >= 0 ? 0 : 100) == WAIT_OBJECT_0)
            break;
        Journal journal = at >= 0 ? ReadJournal() : Journal{-1, 0};
        if (at >= 0 && (journal.count > at || journal.state == 2)) {
            if (TerminateProcess(process.hProcess, 1))
                stopped = journal.state == 2 ? 2 : 1;
            break;
        }
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
        ADD_FAILURE() << "the run did not end within 150 seconds: " << line;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return stopped;
}

// The install, an upgrade of changed files, a move to another folder and the uninstall,
// each stopped at its steps and then followed by a run that does nothing else (an unknown
// option): the machine is as before the stopped run or as after it, never between; nothing
// set aside and no record is left. Then a whole run of the same works.
TEST_F(InstallerTest, ARunStoppedAtAnyStepIsUndoneByTheNext)
{
    const std::string setup = "\"" + test::InstallerPath() + "\" /S ";
    const std::string install = setup + "/DB=" + database + " /D=" + folder;
    auto removed = [&] {
        for (const std::string &at : {folder, other})
            if (test::Exists(at + "\\uninstall.exe"))
                EXPECT_EQ(0u, test::RunUninstaller(at));
        // As an uninstall leaves them, whatever an earlier test left.
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Pelorin");
    };
    auto installed = [&] {
        removed();
        ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    };
    auto changed = [&] {
        installed();
        test::WriteBytes(folder + "\\readme-en.txt", "an earlier release's");
        test::WriteBytes(folder + "\\extension\\background.js", "// an earlier release's");
    };
    const struct {
        const char *name;
        std::function<void()> before;
        std::string run;
    } cases[] = {
        {"install", removed, install},
        {"upgrade", changed, install},
        {"move", installed, setup + "/D=" + other},
        {"uninstall", installed, "\"" + folder + "\\uninstall.exe\" /S _?=" + folder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The state after: the run from the state before, to its end.
        c.before();
        ASSERT_EQ(0, StopAt(c.run, -1));
        Lines after = Machine({folder, other});
        // The uninstaller's own file and its folder go once it has ended.
        for (DWORD start = GetTickCount();
             test::Exists(folder) && !test::Exists(folder + "\\zantro.dll") &&
             GetTickCount() - start < 15000;
             after = Machine({folder, other}))
            Sleep(100);
        c.before();
        const Lines before = Machine({folder, other});
        ASSERT_NE(before, after);
        for (int at = 0;; ++at) {
            SCOPED_TRACE("stopped at step " + std::to_string(at));
            int stopped = StopAt(c.run, at);
            // The next run, which finds the record first; then the uninstaller's own file,
            // once it has ended.
            EXPECT_EQ(6u, test::RunInstaller("/NOSUCHOPTION"));
            Lines now = Machine({folder, other});
            for (DWORD start = GetTickCount(); now != before && now != after &&
                                               GetTickCount() - start < 15000;
                 now = Machine({folder, other}))
                Sleep(100);
            EXPECT_TRUE(now == before || now == after)
                << "between: beside the state after, " << Difference(now, after)
                << "; beside the state before, " << Difference(now, before);
            EXPECT_EQ(-1, ReadJournal().count);
            for (const std::string &line : now)
                EXPECT_EQ(std::string::npos, line.find(".~zantro")) << line;
            if (stopped != 1)
                break;
            if (now != before)
                c.before();
        }
    }
    removed();
}

// Takes the installers' turn, sets the event, and lets go of it three seconds later.
DWORD WINAPI HoldTheTurnThreeSeconds(void *taken)
{
    HANDLE turn = CreateMutexA(nullptr, FALSE, "Local\\zantro-setup-run");
    WaitForSingleObject(turn, 10000);
    SetEvent(taken);
    Sleep(3000);
    ReleaseMutex(turn);
    CloseHandle(turn);
    return 0;
}

// One install or uninstall at a time: two installers started together into two folders
// end with one install, in the folder of the one that ran last, the other's folder gone; a run
// that finds another holding its turn waits for it, and past its bound ends with 7, changing
// nothing.
TEST_F(InstallerTest, OneRunAtATime)
{
    const std::string setup = "\"" + test::InstallerPath() + "\" /S /DB=" + database + " /D=";
    STARTUPINFOA startup = {sizeof(startup)};
    PROCESS_INFORMATION runs[2];
    std::string lines[2] = {setup + folder, setup + other};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(CreateProcessA(nullptr, &lines[i][0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &runs[i]));
    DWORD statuses[2] = {1, 1};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(runs[i].hProcess, 180000))
            << "the installers did not end within three minutes";
        GetExitCodeProcess(runs[i].hProcess, &statuses[i]);
        CloseHandle(runs[i].hProcess);
        CloseHandle(runs[i].hThread);
    }
    EXPECT_EQ(0u, statuses[0]);
    EXPECT_EQ(0u, statuses[1]);
    std::string location = test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation");
    ASSERT_FALSE(location.empty());
    location.pop_back();
    ASSERT_TRUE(location == folder || location == other) << location;
    const std::string left = location == folder ? other : folder;
    EXPECT_TRUE(test::Exists(location + "\\zantro.dll"));
    EXPECT_FALSE(test::Exists(left)) << "one install, one folder";

    // The turn held by another run: the installer and the uninstaller wait, then end with 7.
    const Lines installed = UserState();
    HANDLE turn = CreateMutexA(nullptr, TRUE, "Local\\zantro-setup-run");
    ASSERT_NE(nullptr, turn);
    DWORD start = GetTickCount();
    EXPECT_EQ(7u, test::RunInstaller("/DB=" + database + " /D=" + left));
    EXPECT_GE(GetTickCount() - start, 25000u) << "it waited";
    EXPECT_EQ(7u, test::RunUninstaller(location));
    EXPECT_EQ(installed, UserState());
    EXPECT_FALSE(test::Exists(left));
    EXPECT_TRUE(test::Exists(location + "\\uninstall.exe"));
    ReleaseMutex(turn);
    CloseHandle(turn);
    // Let go of within the bound: the run waits for it, then goes on.
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE holder = CreateThread(nullptr, 0, HoldTheTurnThreeSeconds, taken, 0, nullptr);
    ASSERT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(taken, 10000)) << "the turn not taken";
    start = GetTickCount();
    EXPECT_EQ(0u, test::RunUninstaller(location));
    EXPECT_GE(GetTickCount() - start, 2000u) << "it waited";
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    CloseHandle(taken);
    EXPECT_EQ(Lines{}, UserState());
}

// The entries of a folder whose names begin so.
Lines Entries(const std::string &folder, const std::string &pattern)
{
    Lines names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        if (std::string(data.cFileName) != "." && std::string(data.cFileName) != "..")
            names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// However often zantro is installed and removed, what stays is one file of its own at most
// (the copy of the plug-in that removed the last uninstaller, in the installer's own folder):
// no folder of the installer's in the temporary folder, and none of the class keys that the
// registration made where there were none.
TEST_F(InstallerTest, InstallingAndRemovingLeavesOneFileAtMost)
{
    const char *const classes[] = {"Software\\Classes\\CLSID", "Software\\Classes\\Interface",
                                   "Software\\Classes\\TypeLib"};
    for (const char *key : classes)
        RegDeleteKeyA(HKEY_CURRENT_USER, key); // when empty: none there before
    char tempPath[MAX_PATH];
    ASSERT_TRUE(GetTempPathA(MAX_PATH, tempPath));
    const Lines tempBefore = Entries(tempPath, "ns*");
    const std::string own = test::KnownFolder(CSIDL_LOCAL_APPDATA) + "\\zantro-setup";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
        ASSERT_EQ(0u, test::RunUninstaller(folder));
        for (int waited = 0; waited < 10000 && test::Exists(folder); waited += 50)
            Sleep(50);
        EXPECT_FALSE(test::Exists(folder));
        EXPECT_EQ(tempBefore, Entries(tempPath, "ns*"));
        EXPECT_EQ(Lines{"remover.dll"}, Entries(own, "*"));
        for (const char *key : classes)
            EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, key)) << key;
    }
}

// A process that runs until the holder goes.
class Started {
public:
    explicit Started(std::string line)
    {
        STARTUPINFOA startup = {sizeof(startup)};
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_))
            process_ = {};
    }
    ~Started()
    {
        if (!process_.hProcess)
            return;
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }

private:
    PROCESS_INFORMATION process_ = {};
};

// Whether a program holds the file, as the installer finds it: it cannot be opened for
// writing. Waits up to ten seconds for the program to take it.
bool HeldWithin10Seconds(const std::string &path)
{
    for (int waited = 0; waited < 10000; waited += 20) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
            return true;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        Sleep(20);
    }
    return false;
}

// The component loaded by a program (an open Internet Explorer) or the host running (a
// browser's): an upgrade replaces nothing and ends with 4, as the uninstaller does, until the
// program is gone.
TEST_F(InstallerTest, FilesInUseAreNeverLeftOld)
{
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const Lines installed = UserState();
    const std::string holder =
        test::WindowsPath(std::string(ZANTRO_BUILD_TESTS) + "/holder.exe");
    const struct {
        const char *name;
        std::string file, line;
    } cases[] = {
        {"zantro.dll loaded", "zantro.dll",
         "\"" + holder + "\" --load \"" + folder + "\\zantro.dll\" 60000"},
        {"zantro-host.exe running", "zantro-host.exe", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(folder + "\\readme-en.txt", "old");
        const std::string before = test::ReadBytes(folder + "\\" + c.file);
        {
            std::optional<test::HostProcess> host;
            std::optional<Started> program;
            if (c.file == "zantro-host.exe")
                host.emplace(folder + "\\zantro-host.exe");
            else
                program.emplace(c.line);
            ASSERT_TRUE(HeldWithin10Seconds(folder + "\\" + c.file));
            EXPECT_EQ(kFileInUse, test::RunInstaller(""));
            EXPECT_EQ(kFileInUse, test::RunInstaller("/D=" + other)) << "a move, too";
            EXPECT_FALSE(test::Exists(other));
            EXPECT_EQ("old", test::ReadBytes(folder + "\\readme-en.txt")) << "nothing replaced";
            EXPECT_EQ(before, test::ReadBytes(folder + "\\" + c.file));
            EXPECT_EQ(installed, UserState());
            EXPECT_EQ(kFileInUse, test::RunUninstaller(folder));
            EXPECT_EQ("old", test::ReadBytes(folder + "\\readme-en.txt")) << "nothing removed";
            EXPECT_EQ(installed, UserState());
            EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
        }
        ASSERT_EQ(0u, test::RunInstaller(""));
        EXPECT_EQ(test::ReadBytes(test::InstallPath("readme-en.txt")),
                  test::ReadBytes(folder + "\\readme-en.txt"));
    }
}

// Whatever makes the registration fail, the install leaves what it found: a new install
// leaves nothing, and the earlier settings record; an upgrade, its earlier files and
// registration.
TEST_F(InstallerTest, FailedRegistrationLeavesWhatItFound)
{
    // A folder too long for zantro's files is refused before anything changes.
    std::string longer = place.Path("");
    longer += std::string(MAX_PATH - longer.size() - strlen("\\zantro.dll"), 'n');
    const std::string earlier = data.Path("earlier.dat");
    test::WriteBytes(earlier, "");
    test::StorePath(earlier);
    Lines before = UserState();
    EXPECT_EQ(kNoFolder, test::RunInstaller("/DB=" + database + " /D=" + longer));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::Exists(longer));
    // An empty zantro.dll: its registration fails, and the earlier record comes back.
    const std::string broken32 =
        test::WindowsPath(std::string(ZANTRO_BUILD_TESTS) + "/zantro-broken32-setup.exe");
    EXPECT_EQ(kNotRegistered,
              test::RunInstaller("/DB=" + database + " /D=" + folder, nullptr, broken32));
    EXPECT_EQ(before, UserState()) << "the earlier record, and nothing registered";
    EXPECT_FALSE(test::Exists(folder));
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));

    // An empty zantro64.dll: its registration fails on 64-bit Windows alone.
    const std::string broken =
        test::WindowsPath(std::string(ZANTRO_BUILD_TESTS) + "/zantro-broken64-setup.exe");
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    before = UserState();
    if (!wow64) {
        EXPECT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder, nullptr, broken))
            << "a 32-bit Windows leaves the 64-bit file alone";
        EXPECT_EQ(0u, test::RunUninstaller(folder));
        return;
    }
    EXPECT_EQ(kNotRegistered, test::RunInstaller("/DB=" + database + " /D=" + folder, nullptr,
                                                 broken));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::Exists(folder));

    // Over a good install.
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const Lines installed = UserState();
    test::WriteBytes(folder + "\\readme-en.txt", "old");
    EXPECT_EQ(kNotRegistered, test::RunInstaller("/DB=" + earlier, nullptr, broken));
    EXPECT_EQ(installed, UserState()) << "the record and the registration as they were";
    EXPECT_EQ("old", test::ReadBytes(folder + "\\readme-en.txt"));
    EXPECT_EQ(test::ReadBytes(test::InstallPath("zantro64.dll")),
              test::ReadBytes(folder + "\\zantro64.dll"));
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));

    // Into another folder: the install there keeps its registration, which the two share.
    EXPECT_EQ(kNotRegistered, test::RunInstaller("/D=" + other, nullptr, broken));
    EXPECT_EQ(installed, UserState());
    EXPECT_FALSE(test::Exists(other));
    EXPECT_EQ("old", test::ReadBytes(folder + "\\readme-en.txt"));
}

// An install into another folder replaces the earlier one: its files go, one entry stays. An
// uninstaller run for a folder that is not the install removes nothing.
TEST_F(InstallerTest, InstallingIntoAnotherFolderLeavesOneInstall)
{
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    test::WriteBytes(folder + "\\notes.txt", "mine");
    ASSERT_EQ(0u, test::RunInstaller("/D=" + other));
    const Lines installed = UserState();
    EXPECT_EQ(other + '\0', test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation"));
    EXPECT_EQ("mine", test::ReadBytes(folder + "\\notes.txt"));
    EXPECT_FALSE(test::Exists(folder + "\\zantro.dll"));
    EXPECT_FALSE(test::Exists(folder + "\\uninstall.exe"));
    EXPECT_FALSE(test::Exists(folder + "\\extension"));

    // An uninstaller told another folder (one left behind, or a patrol program's with files of
    // zantro's names) removes nothing there and says so: only the install it belongs to goes.
    ASSERT_TRUE(CopyFileA((other + "\\uninstall.exe").c_str(),
                          (folder + "\\uninstall.exe").c_str(), FALSE));
    test::WriteBytes(folder + "\\readme-en.txt", "the patrol program's");
    test::RunOptions limited;
    limited.limited = true;
    EXPECT_EQ(kNoFolder, test::Run("\"" + other + "\\uninstall.exe\" /S _?=" + folder, limited).status);
    EXPECT_TRUE(test::Exists(folder + "\\uninstall.exe"));
    EXPECT_EQ("the patrol program's", test::ReadBytes(folder + "\\readme-en.txt"));
    EXPECT_EQ(kNoFolder, test::RunUninstaller(folder));
    EXPECT_TRUE(test::Exists(folder + "\\uninstall.exe"));
    EXPECT_EQ(installed, UserState()) << "the install's registration and keys stay";
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_EQ(0u, test::RunUninstaller(other));
    EXPECT_EQ(Lines{}, UserState());
}

// Built with the stores' IDs, the installer has Chrome and Edge offer zantro from their stores,
// and its uninstaller takes the offers away; a default build makes none.
TEST_F(InstallerTest, StoreBuildHasTheBrowsersOfferTheExtension)
{
    const struct {
        std::string key, url;
    } offers[] = {
        {"Software\\Google\\Chrome\\Extensions\\abcdefghijklmnopabcdefghijklmnop",
         "https://clients2.google.com/service/update2/crx"},
        {"Software\\Microsoft\\Edge\\Extensions\\ponmlkjihgfedcbaponmlkjihgfedcba",
         "https://edge.microsoft.com/extensionwebstorebase/v1/crx"},
    };
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    for (const char *browser : {"Software\\Google\\Chrome", "Software\\Microsoft\\Edge"})
        EXPECT_EQ(Lines{},
                  test::SubKeys(HKEY_CURRENT_USER, std::string(browser) + "\\Extensions"))
            << browser;
    ASSERT_EQ(0u, test::RunUninstaller(folder));

    const std::string stores =
        test::WindowsPath(std::string(ZANTRO_BUILD_TESTS) + "/zantro-stores-setup.exe");
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder, nullptr, stores));
    for (const auto &offer : offers) {
        SCOPED_TRACE(offer.key);
        DWORD type = 0;
        EXPECT_EQ(offer.url + '\0',
                  test::ValueOf(HKEY_CURRENT_USER, offer.key, "update_url", &type));
        EXPECT_EQ((DWORD)REG_SZ, type);
    }
    EXPECT_EQ(0u, test::RunUninstaller(folder));
    for (const auto &offer : offers)
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, offer.key)) << offer.key;
    EXPECT_EQ(Lines{}, UserState());
}

// Other programs' keys beside zantro's stay: another browser helper, another product of the
// maker.
TEST_F(InstallerTest, UninstallLeavesOtherProgramsKeys)
{
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const std::string neighbours[] = {
        "Software\\Mozilla\\NativeMessagingHosts\\com.other.host",
        "Software\\Google\\Chrome\\NativeMessagingHosts\\com.other.host",
        "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.other.host",
        "Software\\Pelorin\\Other",
    };
    for (const std::string &key : neighbours) {
        HKEY made;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, key.c_str(), &made));
        RegCloseKey(made);
    }
    EXPECT_EQ(0u, test::RunUninstaller(folder));
    EXPECT_EQ(Lines{}, UserState());
    for (const std::string &key : neighbours) {
        EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, key)) << key;
        RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    }
}

} // namespace

// The same folder spelled another way is the install itself: installed again through it,
// zantro stays, recorded as the folder is named; the uninstaller started through such a
// spelling removes the install.
TEST_F(InstallerTest, OneFolderHoweverItIsSpelled)
{
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const Lines installed = UserState();
    const std::string leaf = folder.substr(folder.rfind('\\') + 1);
    char shortName[MAX_PATH];
    ASSERT_NE(0u, GetShortPathNameA(folder.c_str(), shortName, MAX_PATH));
    for (const std::string &spelled :
         {place.Path("deploy\\..\\" + leaf), place.Path(".\\" + leaf + "\\"),
          std::string(shortName), "\\\\?\\" + folder}) {
        EXPECT_EQ(0u, test::RunInstaller("/D=" + spelled)) << spelled;
        EXPECT_TRUE(test::Exists(folder + "\\zantro.dll")) << spelled;
        EXPECT_TRUE(test::Exists(folder + "\\extension\\manifest.json")) << spelled;
        EXPECT_EQ(folder + '\0', test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation"))
            << spelled;
        EXPECT_EQ(installed, UserState()) << spelled;
    }
    const std::string through = place.Path("deploy\\..\\" + leaf);
    EXPECT_EQ(0u, test::RunUninstaller(through));
    EXPECT_EQ(Lines{}, UserState());
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_FALSE(test::Exists(folder));
}

// The command line as shells pass it: a whole quoted option is taken; an option that is not
// known, one given twice, or /D= before another installs nothing (6).
TEST_F(InstallerTest, OptionsAreReadAsShellsPassThem)
{
    const std::string spaced = data.Path("Patrol Data\\SarveDB.dat");
    ASSERT_TRUE(CreateDirectoryA(data.Path("Patrol Data").c_str(), nullptr));
    test::WriteBytes(spaced, "");
    ASSERT_EQ(0u, test::RunInstaller("\"/DB=" + spaced + "\" \"/D=" + folder + "\""));
    EXPECT_EQ(spaced + '\0', test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"));
    EXPECT_EQ(folder + '\0', test::ValueOf(HKEY_CURRENT_USER, kUninstallKey, "InstallLocation"));
    ASSERT_EQ(0u, test::RunUninstaller(folder));
    for (const std::string &options :
         {"/D=" + other + " /DB=" + database, "/DB=" + database + " /DB=" + spaced,
          "/DB=" + database + " /Q /D=" + other, "/S /DB=" + database + " /D=" + other}) {
        EXPECT_EQ(6u, test::RunInstaller(options)) << options;
        EXPECT_EQ(Lines{}, UserState()) << options;
        EXPECT_FALSE(test::Exists(other)) << options;
    }
    // One reading of the line: a /S after the rest, or quoted, is silent too; a line refused
    // is refused at once, with no window to wait on.
    test::RunOptions limited;
    limited.limited = true;
    const std::string setup = "\"" + test::InstallerPath() + "\" ";
    EXPECT_EQ(6u, test::Run(setup + "/DB=" + database + " /D=" + other + " /S", limited).status);
    EXPECT_FALSE(test::Exists(other));
    ASSERT_EQ(0u, test::Run(setup + "\"/S\" /DB=" + database + " /D=" + folder, limited).status);
    EXPECT_EQ(0u, test::RunUninstaller(folder));
}

// A failed install gives back what it found: a ZIP install's registration in both views, and
// no folder that it made.
TEST_F(InstallerTest, AFailedInstallGivesBackAZipInstall)
{
    const std::string zip = place.Path("zip");
    ASSERT_TRUE(CreateDirectoryA(zip.c_str(), nullptr));
    for (const char *file : {"setting.exe", "zantro.dll", "zantro64.dll", "AddRoundList.html",
                             "com.pelorin.zantro.chromium.json",
                             "com.pelorin.zantro.firefox.json"})
        ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(), (zip + "\\" + file).c_str(), FALSE));
    test::RunOptions setting;
    setting.limited = true;
    setting.directory = zip.c_str();
    setting.chooseFile = database.c_str();
    ASSERT_EQ(0u, test::Run("\"" + zip + "\\setting.exe\" -s", setting).status);
    const Lines zipped = UserState();
    ASSERT_FALSE(test::RegistrationEntries(HKEY_CURRENT_USER).empty());
    // An empty zantro.dll cannot be registered.
    const std::string broken32 =
        test::WindowsPath(std::string(ZANTRO_BUILD_TESTS) + "/zantro-broken32-setup.exe");
    EXPECT_EQ(kNotRegistered, test::RunInstaller("/DB=" + database + " /D=" +
                                                     place.Path("new1\\new2\\zantro"),
                                                 nullptr, broken32));
    EXPECT_EQ(zipped, UserState()) << "the ZIP install's registration, as it was";
    EXPECT_FALSE(test::Exists(place.Path("new1"))) << "the folders it made";
    setting.chooseFile = nullptr;
    EXPECT_EQ(0u, test::Run("\"" + zip + "\\setting.exe\" -u", setting).status);
}

// With a component file gone, the uninstall still removes every key of zantro's; a key the
// user removed before is nothing left.
TEST_F(InstallerTest, UninstallRemovesTheKeysWithAComponentFileGone)
{
    for (const char *gone : {"zantro64.dll", "zantro.dll"}) {
        ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
        ASSERT_TRUE(DeleteFileA((folder + "\\" + gone).c_str()));
        RegDeleteTreeA(HKEY_CURRENT_USER, kHostKeys[2].c_str());
        EXPECT_EQ(0u, test::RunUninstaller(folder)) << gone;
        EXPECT_EQ(Lines{}, UserState()) << gone;
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey)) << gone;
    }
}

// Another program's files of zantro's names (a patrol program's own uninstall.exe and
// readme) are never replaced: the install refuses (5) and leaves them; a ZIP install of
// zantro's there is replaced.
TEST_F(InstallerTest, AnotherProgramsFilesAreNeverReplaced)
{
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string foreign = test::KnownFolder(CSIDL_SYSTEM) + "\\notepad.exe";
    ASSERT_TRUE(CopyFileA(foreign.c_str(), (folder + "\\uninstall.exe").c_str(), FALSE));
    test::WriteBytes(folder + "\\readme-en.txt", "the patrol program's");
    const Lines before = UserState();
    EXPECT_EQ(kNoFolder, test::RunInstaller("/DB=" + database + " /D=" + folder));
    EXPECT_EQ(test::ReadBytes(foreign), test::ReadBytes(folder + "\\uninstall.exe"));
    EXPECT_EQ("the patrol program's", test::ReadBytes(folder + "\\readme-en.txt"));
    EXPECT_FALSE(test::Exists(folder + "\\zantro.dll"));
    EXPECT_EQ(before, UserState());
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    ASSERT_TRUE(DeleteFileA((folder + "\\uninstall.exe").c_str()));
    ASSERT_TRUE(CopyFileA(test::InstallPath("setting.exe").c_str(),
                          (folder + "\\setting.exe").c_str(), FALSE));
    EXPECT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder)) << "a ZIP's folder";
    EXPECT_EQ(test::ReadBytes(test::InstallPath("readme-en.txt")),
              test::ReadBytes(folder + "\\readme-en.txt"));
}
