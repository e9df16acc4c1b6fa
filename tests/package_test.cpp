// The package for every user of a machine, as an administrator's deployment runs it, in the
// 64-bit prefix: msiexec /i /qn, then a user with no key of zantro's own, whose scripts of both
// bitnesses write to the patrol list that the policy names; the registration as the components
// write it themselves, in both views; the sign-in entry; an upgrade from an earlier package, a
// downgrade, a repair, a file in use at an upgrade, and a removal that leaves nothing of
// zantro's outside the policies.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kPackage = test::WindowsPath(ZANTRO_BUILD_TREE "/zantro-" ZANTRO_VERSION
                                                                  "-x64.msi");
const std::string kEarlierPackage =
    test::WindowsPath(ZANTRO_BUILD_TREE "/tests/zantro-0.2-x64.msi");
const char kPolicyKey[] = "Software\\Policies\\Pelorin\\zantro";
const char kSignInKey[] =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{C3B7E0A2-6D0F-4C1E-9E3A-2A7F5D8B9C10}";
const char kRemovalKey[] =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{13FB1014-4274-411A-8036-E962FF2F52C6}";
const char kMenuEntryKey[] = "Software\\Microsoft\\Internet Explorer\\MenuExt\\&QV\x8f\x84\x89\xf1";
// The browsers' keys of the helper, as the list of what zantro puts on a machine names them.
const std::vector<std::string> kHostKeys = [] {
    std::vector<std::string> keys;
    for (const test::ListedHelper &helper : test::ListedHelpers())
        keys.push_back(helper.key);
    return keys;
}();
constexpr DWORD kRestartNeeded = 3010;
constexpr DWORD kFatal = 1603;

std::string ProgramFiles()
{
    char folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ProgramW6432", folder, MAX_PATH);
    return length && length < MAX_PATH ? folder : "C:\\Program Files";
}

const std::string kFolder = ProgramFiles() + "\\zantro";

// A value in the given view of HKEY_LOCAL_MACHINE, as text without a string's NUL, or
// "<missing>".
std::string MachineValue(const std::string &key, const char *name, REGSAM view,
                         DWORD *type = nullptr)
{
    DWORD kind = 0;
    std::string data = test::ValueOf(HKEY_LOCAL_MACHINE, key, name, &kind, view);
    if (type && data != "<missing>")
        *type = kind;
    if ((kind == REG_SZ || kind == REG_EXPAND_SZ) && !data.empty() && !data.back())
        data.pop_back();
    return data;
}

void SetPolicy(const std::string &path)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                                             nullptr));
    RegSetValueExA(key, "SarveDB_Path", 0, REG_EXPAND_SZ, (const BYTE *)path.c_str(),
                   (DWORD)path.size() + 1);
    RegCloseKey(key);
}

// Whether a version written with commas (Active Setup's) is newer than another.
bool Newer(const std::string &version, const std::string &than)
{
    auto parts = [](const std::string &text) {
        std::vector<long> numbers;
        for (size_t at = 0; at <= text.size();) {
            size_t comma = text.find(',', at);
            numbers.push_back(atol(text.substr(at, comma - at).c_str()));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        numbers.resize(4);
        return numbers;
    };
    return parts(version) > parts(than);
}

// The user's menu entry made to name another page, as another install of zantro would.
void SetMenuEntryPage(const std::string &page)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kMenuEntryKey, 0, KEY_SET_VALUE,
                                           &key));
    RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE *)page.c_str(), (DWORD)page.size() + 1);
    RegCloseKey(key);
}

// A sign-in as Active Setup makes it, for zantro's two entries: each entry of the machine's that
// is not held back (IsInstalled 0) and whose version is newer than the one the user's record
// holds runs its command once, and the user's record takes its version. (Windows runs every
// entry so before the desktop starts; the test has no sign-in, and runs the same rule itself.)
// Gives the commands that ran.
std::vector<std::string> SignIn()
{
    std::vector<std::string> ran;
    for (const char *key : {kSignInKey, kRemovalKey}) {
        std::string held = MachineValue(key, "IsInstalled", KEY_WOW64_64KEY);
        std::string version = MachineValue(key, "Version", KEY_WOW64_64KEY);
        std::string command = MachineValue(key, "StubPath", KEY_WOW64_64KEY);
        std::string seen = test::ValueOf(HKEY_CURRENT_USER, key, "Version");
        if (!seen.empty() && !seen.back())
            seen.pop_back();
        if (version == "<missing>" || command == "<missing>" ||
            held == std::string("\0\0\0\0", 4) ||
            (seen != "<missing>" && !Newer(version, seen)))
            continue;
        EXPECT_EQ(0u, test::Run(command).status) << command;
        ran.push_back(command);
        HKEY record;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &record, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(record, "Version", 0, REG_SZ, (const BYTE *)version.c_str(),
                           (DWORD)version.size() + 1);
            RegCloseKey(record);
        }
    }
    return ran;
}

void RemovePolicy()
{
    for (const char *key : {kPolicyKey, "Software\\Policies\\Pelorin"})
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
}

// The Programs and Features entries named zantro, in the 64-bit view.
int Entries()
{
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstall.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return 0;
    int count = 0;
    char name[256];
    DWORD length = sizeof(name);
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr,
                                    nullptr) == ERROR_SUCCESS;
         i++, length = sizeof(name)) {
        if (MachineValue(uninstall + "\\" + name, "DisplayName", KEY_WOW64_64KEY) == "zantro")
            count++;
    }
    RegCloseKey(key);
    return count;
}

std::vector<std::string> FilesUnder(const std::string &folder, const std::string &prefix = "")
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string &inner : FilesUnder(folder + "\\" + name, prefix + name + "\\"))
                names.push_back(inner);
        } else {
            names.push_back(prefix + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever of zantro's is on the machine, outside the policies: its folder's files, its
// classes, the helper's keys and its own keys in either view, the sign-in entry, and the keys
// of the user.
std::vector<std::string> WhatIsLeft()
{
    std::vector<std::string> left = FilesUnder(kFolder);
    if (GetFileAttributesA(kFolder.c_str()) != INVALID_FILE_ATTRIBUTES)
        left.push_back("folder");
    for (const std::string &line : test::RegistrationEntries(HKEY_LOCAL_MACHINE, "Software\\Classes"))
        left.push_back(line);
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        for (const std::string &key : kHostKeys)
            if (test::KeyExists(HKEY_LOCAL_MACHINE, key, view))
                left.push_back(key);
        for (const char *key : {"Software\\Pelorin", kSignInKey})
            if (test::KeyExists(HKEY_LOCAL_MACHINE, key, view))
                left.push_back(key);
    }
    std::vector<std::string> userKeys = {"Software\\Pelorin", kMenuEntryKey};
    userKeys.insert(userKeys.end(), kHostKeys.begin(), kHostKeys.end());
    for (const std::string &key : userKeys)
        if (test::KeyExists(HKEY_CURRENT_USER, key))
            left.push_back("user: " + key);
    return left;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::KeyExists(HKEY_LOCAL_MACHINE, "Software", KEY_WOW64_64KEY) ||
            GetEnvironmentVariableA("ProgramW6432", nullptr, 0) == 0)
            GTEST_SKIP() << "the package is for 64-bit Windows";
        Clean();
        CreateDirectoryA(data.c_str(), nullptr);
        test::WriteBytes(database, "kept\r\n");
        test::WriteBytes(script.Path("add.js"),
                         "new ActiveXObject(\"Zantro.Sarver\").AddRoundList(\"from \" + "
                         "WScript.Arguments(0), \"http://example.com/\", 1, 0);\r\n");
    }

    void TearDown() override
    {
        Clean();
        DeleteFileA(database.c_str());
        RemoveDirectoryA(data.c_str());
    }

    void Clean()
    {
        for (const std::string &package : {kPackage, kEarlierPackage})
            Msiexec("/x " + package + " /qn");
        RemovePolicy();
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRemovalKey, KEY_WOW64_64KEY, 0);
        for (const char *key : {kSignInKey, kRemovalKey})
            RegDeleteTreeA(HKEY_CURRENT_USER, key);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin");
        RegDeleteTreeA(HKEY_CURRENT_USER, kMenuEntryKey);
        test::ClearRegistrations();
    }

    static DWORD Msiexec(const std::string &arguments)
    {
        return test::Run("msiexec.exe " + arguments).status;
    }

    // What a script of that bitness's host appends, as the user who runs it.
    std::string Add(const char *system, const char *name)
    {
        std::string before = test::ReadBytes(database);
        test::Run(std::string(system) + "\\cscript.exe //nologo //B \"" + script.Path("add.js") +
                  "\" " + name);
        return test::ReadBytes(database).substr(before.size());
    }

    static std::string Profile()
    {
        char folder[MAX_PATH];
        GetEnvironmentVariableA("USERPROFILE", folder, MAX_PATH);
        return folder;
    }

    const std::string data = Profile() + "\\zantro-policy-test";
    const std::string database = data + "\\SarveDB.dat";
    test::ScratchFolder script;
};

// The install for every user writes nothing for the user; the user's scripts, 32-bit and
// 64-bit, reach the component and write to the list the policy names, expanded for the user;
// the sign-in entry gives the user the menu entry once; the removal leaves nothing but the list.
TEST_F(PackageTest, AnInstallForEveryUserServesAUserWithNoKeysOfTheirOwn)
{
    ASSERT_EQ(0u, Msiexec("/i " + kPackage +
                          " /qn SARVEDB=%USERPROFILE%\\zantro-policy-test\\SarveDB.dat"));
    EXPECT_EQ(1, Entries());
    EXPECT_EQ(FilesUnder(test::InstallDir()), FilesUnder(kFolder));
    EXPECT_EQ(std::vector<std::string>{}, [] {
        std::vector<std::string> user;
        for (const std::string &line : WhatIsLeft())
            if (line.rfind("user: ", 0) == 0)
                user.push_back(line);
        return user;
    }()) << "nothing under HKEY_CURRENT_USER";

    DWORD type = 0;
    EXPECT_EQ("%USERPROFILE%\\zantro-policy-test\\SarveDB.dat",
              MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY, &type));
    EXPECT_EQ((DWORD)REG_EXPAND_SZ, type);
    // The files and the helper's keys of the list, and its manifests, as the installer for one
    // user's are.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        test::ExpectListedInstall(kFolder, false, HKEY_LOCAL_MACHINE, view);
    EXPECT_EQ(kFolder + "\\", MachineValue("Software\\Pelorin\\zantro", "InstallFolder",
                                           KEY_WOW64_64KEY));

    EXPECT_EQ("from 32-bit\thttp://example.com/\t1\t0\r\n", Add("C:\\windows\\syswow64", "32-bit"));
    EXPECT_EQ("from 64-bit\thttp://example.com/\t1\t0\r\n", Add("C:\\windows\\sysnative", "64-bit"));

    // The sign-in entry, as the first sign-in runs it: the menu entry of this user, once; an
    // entry the user has already stays.
    std::string stub = MachineValue(kSignInKey, "StubPath", KEY_WOW64_64KEY);
    EXPECT_EQ("\"" + kFolder + "\\zantro-host.exe\" /menu-entry", stub);
    EXPECT_EQ("0,3", MachineValue(kSignInKey, "Version", KEY_WOW64_64KEY));
    EXPECT_EQ(0u, test::Run(stub).status);
    EXPECT_EQ(kFolder + "\\AddRoundList.html" + '\0',
              test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, nullptr));
    EXPECT_EQ(std::string("\x21\0\0\0", 4), test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, "Contexts"));
    EXPECT_EQ(std::string("\0\0\0\0", 4), test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, "Flags"));
    SetMenuEntryPage("C:\\mine\\AddRoundList.html");
    EXPECT_EQ(0u, test::Run(stub).status);
    EXPECT_EQ(std::string("C:\\mine\\AddRoundList.html") + '\0',
              test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, nullptr));
    RegDeleteTreeA(HKEY_CURRENT_USER, kMenuEntryKey);

    EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
    EXPECT_EQ(std::vector<std::string>{}, WhatIsLeft());
    EXPECT_EQ(0, Entries());
    EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kPolicyKey, KEY_WOW64_64KEY))
        << "the package's own policy goes with it";
    EXPECT_EQ("kept\r\nfrom 32-bit\thttp://example.com/\t1\t0\r\n"
              "from 64-bit\thttp://example.com/\t1\t0\r\n",
              test::ReadBytes(database));
}

// The registration of both bitnesses under the machine's classes, the type library's help folder
// left out.
std::vector<std::string> Classes()
{
    std::vector<std::string> lines;
    for (const std::string &line : test::RegistrationEntries(HKEY_LOCAL_MACHINE, "Software\\Classes"))
        if (line.find("\\HELPDIR|") == std::string::npos)
            lines.push_back(line);
    return lines;
}

// The machine's classes are what each component writes itself when it registers machine-wide
// from the same folder (regsvr32), in each view; the type library's help folder alone is the
// install folder as the package names it, with its backslash.
TEST_F(PackageTest, TheClassesAreTheComponentsOwnRegistration)
{
    CreateDirectoryA(kFolder.c_str(), nullptr);
    for (const char *file : {"zantro.dll", "zantro64.dll"})
        ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(), (kFolder + "\\" + file).c_str(), FALSE));
    for (const char *system : {"C:\\windows\\sysnative", "C:\\windows\\syswow64"}) {
        const char *file = strstr(system, "sysnative") ? "zantro64.dll" : "zantro.dll";
        ASSERT_EQ(0u, test::Run(std::string(system) + "\\regsvr32.exe /s \"" + kFolder + "\\" +
                                file + "\"")
                          .status);
    }
    std::vector<std::string> registered = Classes();
    test::ClearRegistrations();
    for (const char *file : {"zantro.dll", "zantro64.dll"})
        DeleteFileA((kFolder + "\\" + file).c_str());
    RemoveDirectoryA(kFolder.c_str());

    ASSERT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
    EXPECT_EQ(registered, Classes());
    EXPECT_FALSE(registered.empty());
    const std::string helpDir = "Software\\Classes\\TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}\\1.0\\HELPDIR";
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        EXPECT_EQ(kFolder + "\\", MachineValue(helpDir, "", view));
}

// A major upgrade from an earlier package leaves one entry and keeps the policy that the
// earlier one was given; the earlier package then refuses to go over the newer one; a repair
// puts back a file that went; the same package again changes nothing.
TEST_F(PackageTest, AnUpgradeKeepsOneInstallAndItsPolicy)
{
    ASSERT_EQ(0u, Msiexec("/i " + kEarlierPackage +
                          " /qn SARVEDB=%USERPROFILE%\\zantro-policy-test\\SarveDB.dat"));
    EXPECT_EQ(1, Entries());
    EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
    EXPECT_EQ(1, Entries());
    EXPECT_EQ("%USERPROFILE%\\zantro-policy-test\\SarveDB.dat",
              MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY));
    EXPECT_EQ("from 32-bit\thttp://example.com/\t1\t0\r\n", Add("C:\\windows\\syswow64", "32-bit"));

    EXPECT_EQ(kFatal, Msiexec("/i " + kEarlierPackage + " /qn")) << "no downgrade";
    EXPECT_EQ(1, Entries());

    EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
    ASSERT_TRUE(DeleteFileA((kFolder + "\\zantro-host.exe").c_str()));
    EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn REINSTALL=ALL REINSTALLMODE=omus"));
    EXPECT_TRUE(test::Exists(kFolder + "\\zantro-host.exe")) << "the repair puts it back";
    EXPECT_EQ(FilesUnder(test::InstallDir()), FilesUnder(kFolder));

    // A new policy given to an upgrade wins over the one kept.
    EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn REINSTALL=ALL REINSTALLMODE=vomus "
                          "SARVEDB=C:\\elsewhere\\SarveDB.dat"));
    EXPECT_EQ("C:\\elsewhere\\SarveDB.dat", MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY));

    EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
    EXPECT_EQ(std::vector<std::string>{}, WhatIsLeft());
}

// An upgrade keeps the folder that the administrator chose for the earlier release, read from
// the machine's record; one given a folder of its own moves there, and the next sign-in's step
// moves each user's menu entry that named the earlier release's page, and no other entry.
TEST_F(PackageTest, AnUpgradeKeepsTheChosenFolderAndMovesTheMenuEntryWithIt)
{
    const std::string custom = "C:\\Custom\\zantro", moved = "C:\\Moved\\zantro";
    auto signIn = [&] {
        EXPECT_EQ(1u, SignIn().size()) << "the sign-in step runs after the install or upgrade";
        return test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, nullptr);
    };
    ASSERT_EQ(0u, Msiexec("/i " + kEarlierPackage + " /qn INSTALLFOLDER=" + custom + "\\"));
    EXPECT_EQ(custom + "\\AddRoundList.html" + '\0', signIn());

    EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
    EXPECT_EQ(custom + "\\", MachineValue("Software\\Pelorin\\zantro", "InstallFolder",
                                          KEY_WOW64_64KEY));
    EXPECT_EQ(FilesUnder(test::InstallDir()), FilesUnder(custom));
    EXPECT_FALSE(test::Exists(kFolder)) << "the upgrade stays where the administrator put it";
    EXPECT_EQ(custom + "\\AddRoundList.html" + '\0', signIn());
    EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
    EXPECT_FALSE(test::Exists(custom));
    Clean(); // the user's entry, and the user's record of the sign-in steps

    // A folder given to the upgrade: the entries that named the earlier page follow it.
    const struct {
        const char *name;
        std::string before, after; // the user's entry, as the sign-in step finds and leaves it
    } cases[] = {
        {"the earlier release's page", custom + "\\AddRoundList.html",
         moved + "\\AddRoundList.html"},
        {"spelled in other case", "c:\\custom\\ZANTRO\\addroundlist.html",
         moved + "\\AddRoundList.html"},
        {"the user's own install", "C:\\mine\\AddRoundList.html", "C:\\mine\\AddRoundList.html"},
        {"another page in the earlier folder", custom + "\\Other.html", custom + "\\Other.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, Msiexec("/i " + kEarlierPackage + " /qn INSTALLFOLDER=" + custom + "\\"));
        signIn();
        SetMenuEntryPage(c.before);
        EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn INSTALLFOLDER=" + moved + "\\"));
        EXPECT_EQ(moved + "\\", MachineValue("Software\\Pelorin\\zantro", "InstallFolder",
                                             KEY_WOW64_64KEY));
        EXPECT_FALSE(test::Exists(custom)) << "the earlier folder goes";
        EXPECT_EQ(c.after + '\0', signIn());
        EXPECT_EQ(std::string("\x21\0\0\0", 4),
                  test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, "Contexts"));
        EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
        EXPECT_FALSE(test::Exists(moved));
        Clean();
    }
    EXPECT_EQ(std::vector<std::string>{}, WhatIsLeft());
    // The folders above the install's, which the administrator's folder named.
    RemoveDirectoryA("C:\\Custom");
    RemoveDirectoryA("C:\\Moved");
}

// The removal leaves a sign-in step of its own: at each user's next sign-in it takes away the
// user's menu entry where it names the package's page, and no other; while zantro is installed
// it is held back. It needs no file of zantro's, and is all that the removal leaves.
TEST_F(PackageTest, TheRemovalTakesEachUsersMenuEntryAwayAtTheNextSignIn)
{
    const std::string page = kFolder + "\\AddRoundList.html";
    const struct {
        const char *name;
        std::string entry; // the user's entry before the removal; empty: the sign-in's own
        bool stays;
    } cases[] = {
        {"the entry the sign-in wrote", "", false},
        {"spelled in other case", "C:\\PROGRAM FILES\\ZANTRO\\addroundlist.html", false},
        {"the user's own install", "C:\\mine\\AddRoundList.html", true},
        {"another page of the folder", kFolder + "\\Other.html", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
        EXPECT_EQ(std::string("\0\0\0\0", 4),
                  test::ValueOf(HKEY_LOCAL_MACHINE, kRemovalKey, "IsInstalled", nullptr,
                                KEY_WOW64_64KEY))
            << "held back while zantro is installed";
        EXPECT_EQ(std::vector<std::string>{MachineValue(kSignInKey, "StubPath", KEY_WOW64_64KEY)},
                  SignIn());
        EXPECT_EQ(page + '\0', test::ValueOf(HKEY_CURRENT_USER, kMenuEntryKey, nullptr));
        if (!c.entry.empty())
            SetMenuEntryPage(c.entry);
        EXPECT_EQ(std::vector<std::string>{}, SignIn()) << "each step once";

        EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
        // The key itself, its default value, its command and its version, in the lines' order.
        std::vector<std::string> names;
        for (const std::string &line : test::Tree(HKEY_LOCAL_MACHINE, kRemovalKey, KEY_WOW64_64KEY))
            names.push_back(line.substr(0, line.find('|', 1)));
        EXPECT_EQ((std::vector<std::string>{"|", "|StubPath", "|Version", "|"}), names)
            << "the removal's step stays, no longer held back";
        EXPECT_EQ(1u, SignIn().size());
        EXPECT_EQ(c.stays, test::KeyExists(HKEY_CURRENT_USER, kMenuEntryKey));
        EXPECT_EQ(std::vector<std::string>{}, SignIn()) << "once";
        RegDeleteTreeA(HKEY_CURRENT_USER, kMenuEntryKey);
        EXPECT_EQ(std::vector<std::string>{}, WhatIsLeft()) << "the removal's step alone stays";
        Clean();
    }
}

// Any text given to SARVEDB is the policy, as that text, REG_EXPAND_SZ, and an upgrade keeps it
// as it is: one beginning with "#", which a formatted value would take for a number, one with
// variables, which the installer's own search would expand for the installing account, one with
// brackets, which are no property of the package's. So is an earlier release's note, which it
// wrote as a string.
TEST_F(PackageTest, AnyTextGivenToSarvedbStaysThatText)
{
    const struct {
        const char *name;
        std::string text;
        bool noteAsString; // the note as an earlier release wrote it
    } cases[] = {
        {"a text beginning with #", "#patrol\\SarveDB.dat", false},
        {"two of them", "##x.dat", false},
        {"variables", "%USERPROFILE%\\zantro-policy-test\\SarveDB.dat", false},
        {"brackets", "C:\\[ProductName]\\x.dat", false},
        {"a note written as a string", "%USERPROFILE%\\zantro-policy-test\\SarveDB.dat", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, Msiexec("/i " + kEarlierPackage + " /qn \"SARVEDB=" + c.text + "\""));
        DWORD type = 0;
        EXPECT_EQ(c.text, MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY, &type));
        EXPECT_EQ((DWORD)REG_EXPAND_SZ, type);
        EXPECT_EQ(c.text, MachineValue("Software\\Pelorin\\zantro", "PolicyFromPackage",
                                       KEY_WOW64_64KEY, &type));
        if (c.noteAsString) {
            HKEY key;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelorin\\zantro",
                                                   0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key));
            RegSetValueExA(key, "PolicyFromPackage", 0, REG_SZ, (const BYTE *)c.text.c_str(),
                           (DWORD)c.text.size() + 1);
            RegCloseKey(key);
        }
        EXPECT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
        EXPECT_EQ(c.text, MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY, &type))
            << "kept by the upgrade";
        EXPECT_EQ((DWORD)REG_EXPAND_SZ, type);
        EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
        EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, kPolicyKey, KEY_WOW64_64KEY));
    }
}

// A policy that Group Policy set is neither replaced nor removed by a package given none.
TEST_F(PackageTest, APolicyOfGroupPolicyStays)
{
    SetPolicy("\\\\server\\patrol\\%USERNAME%.dat");
    ASSERT_EQ(0u, Msiexec("/i " + kPackage + " /qn"));
    EXPECT_EQ("\\\\server\\patrol\\%USERNAME%.dat",
              MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY));
    EXPECT_EQ(0u, Msiexec("/x " + kPackage + " /qn"));
    EXPECT_EQ("\\\\server\\patrol\\%USERNAME%.dat",
              MachineValue(kPolicyKey, "SarveDB_Path", KEY_WOW64_64KEY));
    EXPECT_EQ(std::vector<std::string>{}, WhatIsLeft());
}

// The moves and deletions that a restart does, from PendingFileRenameOperations as text: pairs
// of names, an empty second name for a deletion.
std::vector<std::pair<std::string, std::string>> Renames(const std::string &list)
{
    std::vector<std::string> names;
    for (size_t at = 0; list != "<missing>" && at < list.size();) {
        size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < names.size(); i += 2)
        pairs.emplace_back(names[i], names[i + 1]);
    return pairs;
}

// The helper running at an upgrade, as a browser keeps it: Windows Installer either replaces it
// at the next restart and says so (3010), or replaces it at once (0, where the platform lets a
// running program's file go); every other file is the new release's at once, never a mix
// under a status that says nothing.
TEST_F(PackageTest, AHelperInUseAtAnUpgradeIsNeverLeftBehindSilently)
{
    ASSERT_EQ(0u, Msiexec("/i " + kEarlierPackage + " /qn"));
    ASSERT_EQ(test::ReadBytes(test::InstallPath("readme-en.txt")) + "earlier",
              test::ReadBytes(kFolder + "\\readme-en.txt"));
    // A helper that a browser started and keeps, waiting for its next message: it has
    // answered one already, so it runs from its file.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr, replies = nullptr, output = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    ASSERT_TRUE(CreatePipe(&replies, &output, &inherit, 0));
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(replies, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {sizeof(startup)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + kFolder + "\\zantro-host.exe\" chrome-extension://x/";
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                               kFolder.c_str(), &startup, &process));
    CloseHandle(read);
    CloseHandle(output);
    const std::string query = test::Frame(R"({"query": "status"})");
    DWORD done = 0, waiting = 0;
    ASSERT_TRUE(WriteFile(write, query.data(), (DWORD)query.size(), &done, nullptr));
    for (int i = 0; i < 1000 && PeekNamedPipe(replies, nullptr, 0, nullptr, &waiting, nullptr) &&
                    waiting < 4;
         i++)
        Sleep(10);
    ASSERT_GE(waiting, 4u) << "the helper answered within 10 s";

    const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
    std::string before = MachineValue(kSessionManager, "PendingFileRenameOperations", KEY_WOW64_64KEY);
    DWORD status = Msiexec("/i " + kPackage + " /qn");
    std::string pending = MachineValue(kSessionManager, "PendingFileRenameOperations", KEY_WOW64_64KEY);
    EXPECT_EQ(1, Entries());
    EXPECT_EQ(test::ReadBytes(test::InstallPath("readme-en.txt")),
              test::ReadBytes(kFolder + "\\readme-en.txt"));
    std::vector<std::pair<std::string, std::string>> earlier = Renames(before),
                                                     renames = Renames(pending), added;
    std::string told;
    for (size_t i = earlier.size(); i < renames.size(); i++) {
        added.push_back(renames[i]);
        told += renames[i].first + " -> " + renames[i].second + "\n";
    }
    if (status == kRestartNeeded) {
        bool host = false;
        for (const auto &[from, to] : added)
            host = host || from.find("zantro-host.exe") != std::string::npos ||
                   to.find("zantro-host.exe") != std::string::npos;
        EXPECT_TRUE(host) << "replaced at restart; the restart's list gained:\n" << told;
    } else {
        EXPECT_EQ(0u, status);
        EXPECT_EQ(before, pending);
        EXPECT_EQ(test::ReadBytes(test::InstallPath("zantro-host.exe")),
                  test::ReadBytes(kFolder + "\\zantro-host.exe"))
            << "a status of 0 means every file is the new release's";
    }
    printf("a running helper at the upgrade: status %lu, for the restart:\n%s", status,
           told.c_str());

    // No restart comes here: the prefix's list goes back to what it was.
    HKEY manager;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0,
                                           KEY_SET_VALUE | KEY_WOW64_64KEY, &manager));
    if (before == "<missing>")
        RegDeleteValueA(manager, "PendingFileRenameOperations");
    else
        RegSetValueExA(manager, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       (const BYTE *)before.data(), (DWORD)before.size());
    RegCloseKey(manager);

    // The browser lets the helper go; then what the restart does: each move and deletion that
    // the upgrade left for it, in order. The folder then holds the new release's files alone.
    CloseHandle(write);
    CloseHandle(replies);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (status == kRestartNeeded) {
        auto plain = [](std::string name) {
            if (!name.empty() && name[0] == '!')
                name.erase(0, 1);
            return name.rfind("\\??\\", 0) == 0 ? name.substr(4) : name;
        };
        for (const auto &[from, to] : added) {
            if (to.empty())
                EXPECT_TRUE(DeleteFileA(plain(from).c_str())) << plain(from);
            else
                EXPECT_TRUE(MoveFileExA(plain(from).c_str(), plain(to).c_str(),
                                        MOVEFILE_REPLACE_EXISTING))
                    << plain(from);
        }
    }
    EXPECT_EQ(FilesUnder(test::InstallDir()), FilesUnder(kFolder));
    EXPECT_EQ(test::ReadBytes(test::InstallPath("zantro-host.exe")),
              test::ReadBytes(kFolder + "\\zantro-host.exe"));
}

} // namespace
