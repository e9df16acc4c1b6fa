// setting.exe run as a user runs it: its output and exit status, the file-open dialog
// answered by the test, and the registry it leaves, read back. Every test leaves the
// prefix's user without settings, registration or menu entry.
#include "support.h"

#include <gtest/gtest.h>

namespace {

const char kUsage[] = "usage : setting.exe [-s|-u]\r\n"
                      "        -s : setup\r\n"
                      "        -u : unsetup\r\n"
                      "        -v : version\r\n";
const char kBanner[] = "setting zantro ver.0.0\r\n"
                       "by Pelorin(2001)\r\n"
                       "http://www.pelorin.example/\r\n"
                       "\r\n";
const char kError[] = "error : unknown command\r\n";
const DWORD kFailed = 0xFFFFFFFF;

const std::string kSettingsKey = "Software\\Pelorin\\zantro";
const wchar_t kMenuExt[] = L"Software\\Microsoft\\Internet Explorer\\MenuExt";
const wchar_t kMenuEntry[] = L"Software\\Microsoft\\Internet Explorer\\MenuExt\\&QV\u5de1\u56de";
// The same key's name as code page 932 bytes.
const std::string kMenuEntryAnsi =
    "Software\\Microsoft\\Internet Explorer\\MenuExt\\\x26\x51\x56\x8f\x84\x89\xf1";
const std::string kClassKey = "CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}";
// The browsers' host keys and the manifest that each names, as the list of what zantro puts
// on a machine has them.
const std::vector<test::ListedHelper> kHostKeys = test::ListedHelpers();

std::string Sz(const std::string &text)
{
    return text + '\0';
}

DWORD Dword(HKEY root, const std::string &key, const char *name, DWORD *type)
{
    std::string data = test::ValueOf(root, key, name, type);
    return data.size() == 4 ? *(const DWORD *)data.data() : 0xBAD;
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing of zantro's from an earlier test: what setting -u finds decides its result.
        test::ClearRegistrations();
        DeleteKeys();
        // An install directory of our own: the components and the page. This prefix is a
        // 32-bit system, where the 64-bit file is left alone.
        CopyFileA(test::InstallPath("zantro.dll").c_str(), install.Path("zantro.dll").c_str(),
                  FALSE);
        CopyFileA(test::InstallPath("zantro64.dll").c_str(), install.Path("zantro64.dll").c_str(),
                  FALSE);
        CopyFileA(test::InstallPath("AddRoundList.html").c_str(),
                  install.Path("AddRoundList.html").c_str(), FALSE);
        test::WriteBytes(database, "");
    }

    void TearDown() override
    {
        Setting("-u");
        DeleteKeys();
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    }

    // The settings key, the menu entry and the host keys.
    void DeleteKeys()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, kMenuEntry);
        for (const auto &host : kHostKeys)
            RegDeleteKeyA(HKEY_CURRENT_USER, (host.parent + "\\com.pelorin.zantro").c_str());
    }

    test::RunResult Setting(const std::string &arguments, const char *choose = nullptr,
                            const std::string &directory = "")
    {
        test::RunOptions options;
        options.limited = limited;
        options.directory = directory.empty() ? install.path().c_str() : directory.c_str();
        options.chooseFile = choose;
        options.variables = variables;
        return test::Run("\"" + test::InstallPath("setting.exe") + "\" " + arguments, options);
    }

    bool MenuEntryExists() { return test::KeyExists(HKEY_CURRENT_USER, kMenuEntryAnsi); }

    void ExpectInstalled(const std::string &databasePath, const std::string &installDir)
    {
        DWORD type = 0;
        EXPECT_EQ(Sz(databasePath),
                  test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path", &type));
        EXPECT_EQ((DWORD)REG_SZ, type);
        // A drive's root ends in a backslash; a double-byte character may end in the byte 0x5C.
        bool root = installDir.size() == 3 && installDir[1] == ':';
        EXPECT_EQ(Sz(installDir + (root ? "" : "\\") + "zantro.dll"),
                  test::ValueOf(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", nullptr));

        HKEY wide;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kMenuEntry, 0, KEY_READ, &wide))
            << "the menu entry, by its wide name";
        RegCloseKey(wide);
        EXPECT_EQ(0x21u, Dword(HKEY_CURRENT_USER, kMenuEntryAnsi, "Contexts", &type));
        EXPECT_EQ((DWORD)REG_DWORD, type);
        EXPECT_EQ(0u, Dword(HKEY_CURRENT_USER, kMenuEntryAnsi, "Flags", &type));
        EXPECT_EQ((DWORD)REG_DWORD, type);
        EXPECT_EQ(Sz(installDir + "\\AddRoundList.html"),
                  test::ValueOf(HKEY_CURRENT_USER, kMenuEntryAnsi, nullptr, &type));
        EXPECT_EQ((DWORD)REG_SZ, type);

        for (const auto &host : kHostKeys) {
            SCOPED_TRACE(host.parent);
            type = 0;
            EXPECT_EQ(Sz(installDir + (root ? "" : "\\") + host.manifest),
                      test::ValueOf(HKEY_CURRENT_USER, host.parent + "\\com.pelorin.zantro",
                                    nullptr, &type));
            EXPECT_EQ((DWORD)REG_SZ, type);
        }
    }

    bool AnyHostKeyExists()
    {
        bool any = false;
        for (const auto &host : kHostKeys)
            any = any || test::KeyExists(HKEY_CURRENT_USER, host.parent + "\\com.pelorin.zantro");
        return any;
    }

    test::ScratchFolder install;
    test::ScratchFolder data;
    std::string database = data.Path("SarveDB.dat");
    std::vector<std::string> variables;
    bool limited = false; // run as a standard user, not elevated
};

TEST_F(SetupTest, CommandLineTexts)
{
    const struct {
        const char *arguments;
        std::string output;
        DWORD status;
    } cases[] = {
        {"", std::string(kBanner) + kUsage, 1},
        {"-v", kBanner, 1},
        {"-v anything", kBanner, 1},
        {"-S", std::string(kError) + kUsage, kFailed},
        {"/s", std::string(kError) + kUsage, kFailed},
        {"--s", std::string(kError) + kUsage, kFailed},
        {"-s1", std::string(kError) + kUsage, kFailed},
        {"\"\"", std::string(kError) + kUsage, kFailed},
        {"-x -s", std::string(kError) + kUsage, kFailed},
        {"\"-u\"", "", kFailed}, // removal ran, with nothing to remove
        {"\xef\xbd\x93", std::string(kError) + kUsage, kFailed}, // a full-width s, as UTF-8
        {"-\x82\x93", std::string(kError) + kUsage, kFailed},   // a full-width s in 932
        {"-\xe9", std::string(kError) + kUsage, kFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("setting ") + c.arguments);
        test::RunResult run = Setting(c.arguments);
        EXPECT_EQ(c.output, run.output);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(0, run.dialogs);
    }
    // A very long argument.
    test::RunResult run = Setting("-s" + std::string(8000, 's'));
    EXPECT_EQ(std::string(kError) + kUsage, run.output);
    EXPECT_EQ(kFailed, run.status);
    // The error line and the usage text as printed: 25 and 93 bytes.
    EXPECT_EQ(25u, run.output.find("usage : "));
    EXPECT_EQ(93u, run.output.size() - run.output.find("usage : "));
}

TEST_F(SetupTest, SetupInstallsTheIntegration)
{
    test::RunResult run = Setting("-s extra words", database.c_str());
    EXPECT_EQ(0u, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(1, run.dialogs);
    ExpectInstalled(database, install.path());
    EXPECT_EQ("", test::ReadBytes(database)) << "the database is only chosen";
}

// A console that is not elevated registers the component for the user alone: the same entries
// under HKEY_CURRENT_USER\Software\Classes as an elevated one writes machine-wide, and none
// of them machine-wide. (Wine does not merge the user's classes into HKEY_CLASSES_ROOT, so no
// script creates the object from them here: the comparison of the trees stands in for it.)
TEST_F(SetupTest, StandardUserRegistersForThemselves)
{
    const std::string keys[] = {kClassKey, "Zantro.Sarver", "Zantro.Sarver.1",
                                "TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}",
                                "Interface\\{5D2CAA67-DCA6-46D0-B272-E49FB015FF64}"};
    ASSERT_EQ(0u, Setting("-s", database.c_str()).status) << "elevated";
    std::vector<std::vector<std::string>> machine;
    for (const std::string &key : keys)
        machine.push_back(test::Tree(HKEY_CLASSES_ROOT, key));
    ASSERT_EQ(0u, Setting("-u").status);

    limited = true;
    test::RunResult run = Setting("-s", database.c_str());
    EXPECT_EQ(0u, run.status);
    EXPECT_EQ("", run.output);
    for (size_t i = 0; i < machine.size(); i++) {
        SCOPED_TRACE(keys[i]);
        EXPECT_FALSE(machine[i].empty());
        EXPECT_EQ(machine[i], test::Tree(HKEY_CURRENT_USER, "Software\\Classes\\" + keys[i]));
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, keys[i])) << "nothing machine-wide";
    }
    EXPECT_EQ(Sz(database), test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"));
    EXPECT_TRUE(MenuEntryExists());

    // A standard user's removal leaves the machine's registration alone.
    limited = false;
    ASSERT_EQ(0u, test::Regsvr32("/s", install.path()));
    limited = true;
    EXPECT_EQ(0u, Setting("-u").status);
    for (const std::string &key : keys)
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + key)) << key;
    EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(MenuEntryExists());
    limited = false;
    EXPECT_EQ(0u, test::Regsvr32("/u /s", install.path()));
}

// An elevated removal takes what a standard user's setup left as well: it succeeds when what
// was there, registered machine-wide, for the user, both or neither beside the keys, is gone.
TEST_F(SetupTest, ElevatedRemovalTakesWhateverWasRegistered)
{
    const struct {
        const char *name;
        bool machine, user;
        DWORD status;
    } cases[] = {
        {"machine-wide", true, false, 0},
        {"for the user", false, true, 0},
        {"both", true, true, 0},
        {"nothing registered, the keys alone", false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        limited = true;
        ASSERT_EQ(0u, Setting("-s", database.c_str()).status);
        if (!c.user)
            ASSERT_EQ(0u, test::Regsvr32("/u /s /n /i:user", install.path()));
        if (c.machine)
            ASSERT_EQ(0u, test::Regsvr32("/s", install.path()));
        limited = false;
        EXPECT_EQ(c.status, Setting("-u").status);
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_LOCAL_MACHINE));
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
        EXPECT_FALSE(MenuEntryExists());
        EXPECT_FALSE(AnyHostKeyExists());
    }
}

// After a machine-wide setup, a standard user's own setup and removal of the same user's
// entries: the administrator's removal takes the machine-wide registration, leaves nothing of
// zantro's in either root or view, and ends with 0; a removal after it finds nothing.
TEST_F(SetupTest, ElevatedRemovalAfterAStandardUsersOwnRemoval)
{
    ASSERT_EQ(0u, Setting("-s", database.c_str()).status) << "machine-wide";
    limited = true;
    ASSERT_EQ(0u, Setting("-s", database.c_str()).status) << "for the user";
    ASSERT_EQ(0u, Setting("-u").status);
    ASSERT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    limited = false;
    EXPECT_EQ(0u, Setting("-u").status);
    EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
    EXPECT_EQ(kFailed, Setting("-u").status) << "nothing left to remove";
}

TEST_F(SetupTest, CancelledDialogChangesNothing)
{
    test::RunResult run = Setting("-s");
    EXPECT_EQ(kFailed, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(1, run.dialogs);
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kSettingsKey));
    EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(MenuEntryExists());
    EXPECT_FALSE(AnyHostKeyExists());
}

TEST_F(SetupTest, SetupTwiceKeepsTheSecondChoice)
{
    std::string second = data.Path("second.dat");
    test::WriteBytes(second, "");
    ASSERT_EQ(0u, Setting("-s", database.c_str()).status);
    ASSERT_EQ(0u, Setting("-s", second.c_str()).status);
    ExpectInstalled(second, install.path());
}

TEST_F(SetupTest, LongestDatabasePathIsStoredWhole)
{
    // 255 bytes: the folder's path, a backslash and a name that fills the rest.
    std::string path = data.Path("");
    path += std::string(255 - path.size() - 4, 'n') + ".dat";
    ASSERT_EQ(255u, path.size());
    test::WriteBytes(path, "");
    ASSERT_EQ(0u, Setting("-s", path.c_str()).status);
    EXPECT_EQ(Sz(path), test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"));
}

TEST_F(SetupTest, UnsetupRemovesWhatSetupInstalled)
{
    // Other software's entries beside ours.
    HKEY other;
    RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Pelorin\\Other", &other);
    RegSetValueExA(other, "Kept", 0, REG_SZ, (const BYTE *)"x", 2);
    RegCloseKey(other);
    RegCreateKeyW(HKEY_CURRENT_USER, (std::wstring(kMenuExt) + L"\\Other Entry").c_str(), &other);
    RegCloseKey(other);
    for (const auto &host : kHostKeys) {
        RegCreateKeyA(HKEY_CURRENT_USER, (host.parent + "\\com.other.host").c_str(), &other);
        RegCloseKey(other);
    }

    ASSERT_EQ(0u, Setting("-s", database.c_str()).status);
    test::RunResult run = Setting("-u");
    EXPECT_EQ(0u, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kSettingsKey));
    EXPECT_FALSE(MenuEntryExists());
    EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, "Zantro.Sarver"));
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, "Software\\Pelorin"));
    EXPECT_EQ(Sz("x"), test::ValueOf(HKEY_CURRENT_USER, "Software\\Pelorin\\Other", "Kept"));
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER,
                                "Software\\Microsoft\\Internet Explorer\\MenuExt\\Other Entry"));
    EXPECT_FALSE(AnyHostKeyExists());
    for (const auto &host : kHostKeys) {
        EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, host.parent + "\\com.other.host"));
        RegDeleteKeyA(HKEY_CURRENT_USER, (host.parent + "\\com.other.host").c_str());
    }

    EXPECT_EQ(kFailed, Setting("-u").status) << "nothing left to remove";

    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\Other");
    RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kMenuExt) + L"\\Other Entry").c_str());
}

// A key that is already gone is nothing to remove: the others go, and nothing is left.
TEST_F(SetupTest, UnsetupRunsEveryStep)
{
    ASSERT_EQ(0u, Setting("-s", database.c_str()).status);
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, kMenuEntry));
    EXPECT_EQ(0u, Setting("-u").status);
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kSettingsKey));
    EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(AnyHostKeyExists());
}

TEST_F(SetupTest, FailedRegistrationStopsBeforeTheMenuEntry)
{
    ASSERT_TRUE(DeleteFileA(install.Path("zantro.dll").c_str()));
    EXPECT_EQ(kFailed, Setting("-s", database.c_str()).status);
    EXPECT_EQ(Sz(database), test::ValueOf(HKEY_CURRENT_USER, kSettingsKey, "SarveDB_Path"))
        << "nothing is undone";
    EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(MenuEntryExists());
    EXPECT_FALSE(AnyHostKeyExists());

    // Without the file, and with nothing registered, the unregistration leaves nothing: the
    // removal takes both keys and succeeds.
    HKEY entry;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_CURRENT_USER, kMenuEntry, &entry));
    RegCloseKey(entry);
    EXPECT_EQ(0u, Setting("-u").status);
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kSettingsKey));
    EXPECT_FALSE(MenuEntryExists());
}

// Neither a registration tool in the install directory, nor one on the search path, nor the
// command interpreter named by COMSPEC is ever started: the system's own tool is.
TEST_F(SetupTest, PlantedProgramsNeverRun)
{
    test::ScratchFolder elsewhere;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::string windowsDir = windows;
    std::string planted = test::InstallPath("..\\tests\\planted.exe");
    const std::string copies[] = {
        install.Path("regsvr32.exe"),       install.Path("regsvr32.com"),
        install.Path("cmd.exe"),            elsewhere.Path("regsvr32.exe"),
        elsewhere.Path("regsvr32.com"),     elsewhere.Path("zantro.dll"),
        elsewhere.Path("shell.exe"),        windowsDir + "\\regsvr32.com",
        windowsDir + "\\zantro.dll",
    };
    for (const std::string &copy : copies)
        ASSERT_TRUE(CopyFileA(planted.c_str(), copy.c_str(), FALSE)) << copy;
    char path[4096];
    GetEnvironmentVariableA("PATH", path, sizeof(path));
    variables = {"COMSPEC=" + elsewhere.Path("shell.exe"),
                 "PATH=" + elsewhere.path() + ";" + path};

    EXPECT_EQ(0u, Setting("-s", database.c_str()).status);
    ExpectInstalled(database, install.path());
    EXPECT_EQ(0u, Setting("-u").status);
    for (const std::string &copy : copies) {
        EXPECT_FALSE(test::Exists(copy + ".ran")) << copy << " ran";
        DeleteFileA((copy + ".ran").c_str());
    }
    DeleteFileA((windowsDir + "\\regsvr32.com").c_str());
    DeleteFileA((windowsDir + "\\zantro.dll").c_str());
}

TEST_F(SetupTest, RootOfADriveGivesTwoBackslashes)
{
    // The test prefix maps drive R: to an empty folder of its own.
    if (GetFileAttributesA("R:\\") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the prefix has no drive R:";
    ASSERT_TRUE(CopyFileA(test::InstallPath("zantro.dll").c_str(), "R:\\zantro.dll", FALSE));
    ASSERT_EQ(0u, Setting("-s", database.c_str(), "R:\\").status);
    EXPECT_EQ(Sz("R:\\\\AddRoundList.html"),
              test::ValueOf(HKEY_CURRENT_USER, kMenuEntryAnsi, nullptr));
    EXPECT_EQ(Sz("R:\\zantro.dll"),
              test::ValueOf(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", nullptr));
    EXPECT_EQ(0u, Setting("-u", nullptr, "R:\\").status);
    DeleteFileA("R:\\zantro.dll");
}

TEST_F(SetupTest, DirectoryTooLongForThePagePath)
{
    // 238 bytes: the page's name and its NUL no longer fit 256 bytes.
    std::string directory = install.path() + "\\";
    directory += std::string(238 - directory.size(), 'd');
    ASSERT_EQ(238u, directory.size());
    ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
    CopyFileA(test::InstallPath("zantro.dll").c_str(), (directory + "\\zantro.dll").c_str(),
              FALSE);

    EXPECT_EQ(kFailed, Setting("-s", database.c_str(), directory).status);
    EXPECT_FALSE(MenuEntryExists()) << "no entry without its page";
    Setting("-u", nullptr, directory);
}

TEST_F(SetupTest, DirectoryTooLongForTheHostManifests)
{
    // 230 bytes: room for the page path, none for a manifest's full path in 256 characters.
    std::string directory = install.path() + "\\";
    directory += std::string(230 - directory.size(), 'd');
    ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
    CopyFileA(test::InstallPath("zantro.dll").c_str(), (directory + "\\zantro.dll").c_str(),
              FALSE);

    EXPECT_EQ(kFailed, Setting("-s", database.c_str(), directory).status);
    EXPECT_EQ(Sz(directory + "\\AddRoundList.html"),
              test::ValueOf(HKEY_CURRENT_USER, kMenuEntryAnsi, nullptr))
        << "the steps before stay done";
    EXPECT_FALSE(AnyHostKeyExists());
    EXPECT_EQ(0u, Setting("-u", nullptr, directory).status) << "no host keys, nothing left";
    EXPECT_FALSE(MenuEntryExists());
}

// Folders whose names end in a double-byte character whose second byte is 0x5C, the byte of
// the backslash, in code page 932.
TEST_F(SetupTest, FolderEndingInADoubleByteCharacter)
{
    ASSERT_EQ(932u, GetACP());
    const struct {
        const char *name;
        std::string parent; // a folder between, or ""
        std::string folder;
    } cases[] = {
        {"data/hyou", "\x83\x66\x81\x5b\x83\x5e", "\x95\x5c"}, // データ\表
        {"so", "", "\x83\x5c"},                                // ソ
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string directory = install.path();
        for (const std::string &name : {c.parent, c.folder}) {
            if (name.empty())
                continue;
            directory += "\\" + name;
            ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr)) << GetLastError();
        }
        for (const char *file : {"zantro.dll", "AddRoundList.html"})
            ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(),
                                  (directory + "\\" + file).c_str(), FALSE));

        ASSERT_EQ(0u, Setting("-s", database.c_str(), directory).status);
        ExpectInstalled(database, directory);
        EXPECT_EQ(0u, Setting("-u", nullptr, directory).status);
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
        EXPECT_FALSE(MenuEntryExists());
    }
}

} // namespace
