// The installer as a standard user runs it, silently: what it leaves in the registry is what a
// standard user's setting -s leaves, key for key; nothing under HKEY_LOCAL_MACHINE\Software
// changes, in either view; its uninstaller takes it all away again and leaves the patrol
// database as it was. Run in the 32-bit prefix and in the 64-bit one, where both components
// are registered.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char kSettingsKey[] = "Software\\Pelorin\\zantro";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zantro";
// The menu entry "&QV巡回" by its code page 932 name.
const char kMenuEntryKey[] =
    "Software\\Microsoft\\Internet Explorer\\MenuExt\\\x26\x51\x56\x8f\x84\x89\xf1";
const char *const kHostKeys[] = {
    "Software\\Google\\Chrome\\NativeMessagingHosts\\com.pelorin.zantro",
    "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.pelorin.zantro",
    "Software\\Mozilla\\NativeMessagingHosts\\com.pelorin.zantro",
};
const DWORD kNoDatabase = 2;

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
    for (const char *key : kHostKeys)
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
        database = test::NewDatabase(data, "kept\r\n");
        folder = place.Path("zantro \x8f\x84\x89\xf1"); // a blank and 巡回
    }
    void TearDown() override
    {
        if (test::Exists(folder + "\\uninstall.exe"))
            test::RunUninstaller(folder);
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    }

    test::ScratchFolder data, place;
    std::string database, folder;
};

// A silent install, then the trees against setting -s's in the same folder; its entry under
// Settings > Apps; an entry appended through the installed host; the silent uninstall.
TEST_F(InstallerTest, SilentInstallSetsUpWhatSettingDoes)
{
    MachineWatch machine;
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
    const Lines installed = UserState();
    EXPECT_EQ("unchanged", machine.Seen()) << "nothing machine-wide";

    const struct {
        const char *name;
        std::string data;
    } values[] = {
        {"DisplayName", "zantro"},
        {"DisplayVersion", ZANTRO_VERSION},
        {"Publisher", "Pelorin"},
        {"DisplayIcon", folder + "\\uninstall.exe"},
        {"InstallLocation", folder},
        {"UninstallString", "\"" + folder + "\\uninstall.exe\""},
        {"QuietUninstallString", "\"" + folder + "\\uninstall.exe\" /S"},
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

    EXPECT_EQ(0u, test::RunUninstaller(folder));
    EXPECT_EQ(Lines{}, UserState());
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
        {"no /DB= and no settings record", "", nullptr},
        {"no /DB=, and the record's database is gone", "", "missing.dat"},
        {"/DB= names a missing file beside a good record", "/DB=" + data.Path("missing.dat"),
         "SarveDB.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
        if (c.record)
            test::StorePath(data.Path(c.record));
        const Lines before = UserState();
        EXPECT_EQ(kNoDatabase, test::RunInstaller(c.options + " /D=" + folder));
        EXPECT_EQ(before, UserState());
        EXPECT_FALSE(test::Exists(folder));
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    }
}

} // namespace
