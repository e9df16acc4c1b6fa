// Both bitnesses in one 64-bit prefix: zantro.dll for 32-bit processes and zantro64.dll for
// 64-bit ones, registered side by side. Each bitness's script host creates the object and
// appends; removing one registration leaves the other whole, and removing both leaves
// nothing behind, in either view of the registry. This program is 32-bit: the 64-bit tools
// are reached through the system's sysnative folder.
#include "support.h"

#include <gtest/gtest.h>

namespace {

const std::string kClassKey = "CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}";
const std::string kSharedKeys[] = {"Zantro.Sarver", "Zantro.Sarver.1",
                                   "TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}",
                                   "Interface\\{5D2CAA67-DCA6-46D0-B272-E49FB015FF64}"};

struct Bitness {
    const char *name;
    const char *file;
    const char *system; // the folder of its regsvr32.exe and cscript.exe
    REGSAM view;
};
const Bitness k32 = {"32-bit", "zantro.dll", "C:\\windows\\syswow64", KEY_WOW64_32KEY};
const Bitness k64 = {"64-bit", "zantro64.dll", "C:\\windows\\sysnative", KEY_WOW64_64KEY};

class BitnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ClearRegistrations();
        database = test::NewDatabase(folder);
        // An install directory that holds both components.
        for (const char *file : {"zantro.dll", "zantro64.dll", "AddRoundList.html"})
            ASSERT_TRUE(
                CopyFileA(test::InstallPath(file).c_str(), install.Path(file).c_str(), FALSE));
        test::WriteBytes(folder.Path("add.js"),
                         "new ActiveXObject(\"Zantro.Sarver\").AddRoundList(\"from \" + "
                         "WScript.Arguments(0), \"http://example.com/\", 1, 0);\r\n");
    }
    void TearDown() override
    {
        for (const Bitness *b : {&k64, &k32})
            Regsvr32(*b, "/u /s");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");
    }

    // setting.exe run in the install directory; -s chooses the database.
    DWORD Setting(const std::string &option, bool limited = false)
    {
        test::RunOptions options;
        options.directory = install.path().c_str();
        options.chooseFile = option == "-s" ? database.c_str() : nullptr;
        options.limited = limited;
        return test::Run("\"" + test::InstallPath("setting.exe") + "\" " + option, options).status;
    }

    DWORD Regsvr32(const Bitness &b, const std::string &switches)
    {
        return test::Run(std::string(b.system) + "\\regsvr32.exe " + switches + " \"" +
                         test::InstallPath(b.file) + "\"")
            .status;
    }

    // What the bitness's script host appends; "" when it cannot create the object.
    std::string Add(const Bitness &b)
    {
        std::string before = test::ReadBytes(database);
        test::Run(std::string(b.system) + "\\cscript.exe //nologo //B \"" + folder.Path("add.js") +
                  "\" " + b.name);
        return test::ReadBytes(database).substr(before.size());
    }

    static std::string Line(const Bitness &b)
    {
        return std::string("from ") + b.name + "\thttp://example.com/\t1\t0\r\n";
    }

    bool AnythingLeft()
    {
        bool left = false;
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            left = left || test::KeyExists(HKEY_CLASSES_ROOT, kClassKey, view);
            for (const std::string &key : kSharedKeys)
                left = left || test::KeyExists(HKEY_CLASSES_ROOT, key, view);
        }
        return left;
    }

    test::ScratchFolder folder;
    test::ScratchFolder install;
    std::string database;
};

TEST_F(BitnessTest, RemovingOneLeavesTheOtherWhole)
{
    ASSERT_EQ(sizeof(void *), 4u);
    for (const auto &order : {std::make_pair(&k64, &k32), std::make_pair(&k32, &k64)}) {
        const Bitness &first = *order.first, &second = *order.second;
        SCOPED_TRACE(std::string("removing the ") + first.name + " one first");
        ASSERT_EQ(0u, Regsvr32(k32, "/s"));
        ASSERT_EQ(0u, Regsvr32(k64, "/s"));
        EXPECT_EQ(Line(k32), Add(k32));
        EXPECT_EQ(Line(k64), Add(k64));
        EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey, KEY_WOW64_32KEY));
        EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey, KEY_WOW64_64KEY));

        EXPECT_EQ(0u, Regsvr32(first, "/u /s"));
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey, first.view));
        EXPECT_EQ("", Add(first)) << "its registration is gone";
        EXPECT_EQ(Line(second), Add(second)) << "the other's is whole";

        EXPECT_EQ(0u, Regsvr32(second, "/u /s"));
        EXPECT_EQ("", Add(second));
        EXPECT_FALSE(AnythingLeft());
    }
}

// A standard user's setting -s registers both for the user alone, with the entries that an
// elevated one writes machine-wide, and setting -u removes both. Neither reads or writes
// anything under HKEY_LOCAL_MACHINE, in either view, whether a machine-wide registration is
// there or not. (Wine keeps one HKEY_CURRENT_USER\Software\Classes\CLSID for both views, so
// the user's class key names the file registered last: it is left out of the comparison.)
TEST_F(BitnessTest, StandardUserSetupRegistersBothForThemselves)
{
    ASSERT_EQ(0u, Setting("-s"));
    std::vector<std::string> machine;
    for (const std::string &line : test::RegistrationEntries(HKEY_LOCAL_MACHINE))
        if (line.find(kClassKey) == std::string::npos)
            machine.push_back(line);
    for (bool machineWide : {true, false}) {
        SCOPED_TRACE(machineWide ? "beside the machine-wide registration" : "alone");
        if (!machineWide) {
            for (const Bitness *b : {&k64, &k32})
                ASSERT_EQ(0u, Regsvr32(*b, "/u /s"));
        }
        const std::vector<std::string> before = test::RegistrationEntries(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(machineWide, !before.empty());

        ASSERT_EQ(0u, Setting("-s", true));
        EXPECT_EQ(before, test::RegistrationEntries(HKEY_LOCAL_MACHINE)) << "set up";
        std::vector<std::string> user;
        for (const std::string &line : test::RegistrationEntries(HKEY_CURRENT_USER))
            if (line.find(kClassKey) == std::string::npos)
                user.push_back(line);
        EXPECT_EQ(machine, user);
        const std::string userClass = "Software\\Classes\\" + kClassKey + "\\InprocServer32";
        EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, userClass, KEY_WOW64_32KEY));
        EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, userClass, KEY_WOW64_64KEY));

        EXPECT_EQ(0u, Setting("-u", true));
        EXPECT_EQ(before, test::RegistrationEntries(HKEY_LOCAL_MACHINE)) << "removed";
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
    }
}

// setting -u goes by what is registered, not by which files are there: with zantro64.dll gone
// from the install directory, its registration is removed all the same, machine-wide and for
// a standard user, and nothing of either bitness is left.
TEST_F(BitnessTest, RemovalWithoutThe64BitFile)
{
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "standard user" : "elevated");
        ASSERT_EQ(0u, Setting("-s", limited));
        ASSERT_TRUE(DeleteFileA(install.Path("zantro64.dll").c_str()));
        EXPECT_EQ(0u, Setting("-u", limited));
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_LOCAL_MACHINE));
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
        ASSERT_TRUE(CopyFileA(test::InstallPath("zantro64.dll").c_str(),
                              install.Path("zantro64.dll").c_str(), FALSE));
    }
}

// An elevated removal takes what was registered of both bitnesses, machine-wide, for the user,
// both or neither beside the keys: nothing is left in either root or view, and it ends with
// 0. A machine-wide registration whose file is gone stays, and the removal says so.
TEST_F(BitnessTest, ElevatedRemovalTakesBothBitnessesEverywhere)
{
    const struct {
        const char *name;
        bool machine, user;
    } cases[] = {
        {"machine-wide", true, false},
        {"for the user", false, true},
        {"both", true, true},
        {"neither, the keys alone", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, Setting("-s", true));
        for (const Bitness *b : {&k64, &k32}) {
            if (!c.user)
                ASSERT_EQ(0u, Regsvr32(*b, "/u /s /n /i:user"));
            if (c.machine)
                ASSERT_EQ(0u, Regsvr32(*b, "/s"));
        }
        EXPECT_EQ(0u, Setting("-u"));
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_LOCAL_MACHINE));
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
    }

    ASSERT_EQ(0u, Setting("-s"));
    ASSERT_TRUE(DeleteFileA(install.Path("zantro.dll").c_str()));
    EXPECT_EQ(0xFFFFFFFFu, Setting("-u"));
    EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey, KEY_WOW64_32KEY));
    test::ClearRegistrations();
    ASSERT_TRUE(CopyFileA(test::InstallPath("zantro.dll").c_str(),
                          install.Path("zantro.dll").c_str(), FALSE));
}

// A 64-bit file that cannot be registered fails the setup before the menu entry.
TEST_F(BitnessTest, SetupFailsWhenThe64BitFileCannotBeRegistered)
{
    test::WriteBytes(install.Path("zantro64.dll"), "");
    EXPECT_EQ(0xFFFFFFFFu, Setting("-s"));
    HKEY entry;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Internet Explorer\\MenuExt\\&QV\u5de1\u56de", 0,
                            KEY_READ, &entry))
        << "no menu entry";
    EXPECT_EQ(Line(k32), Add(k32)) << "the 32-bit one was registered all the same";
}

// setting -s registers both where the system has both, and setting -u removes both.
TEST_F(BitnessTest, SetupRegistersBoth)
{
    ASSERT_EQ(0u, Setting("-s"));
    EXPECT_EQ(install.Path("zantro.dll") + '\0',
              test::ValueOf(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", nullptr));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, (kClassKey + "\\InprocServer32").c_str(),
                                           0, KEY_READ | KEY_WOW64_64KEY, &key));
    char path[MAX_PATH] = {};
    DWORD size = sizeof(path);
    RegQueryValueExA(key, nullptr, nullptr, nullptr, (BYTE *)path, &size);
    RegCloseKey(key);
    EXPECT_EQ(install.Path("zantro64.dll"), path);
    EXPECT_EQ(Line(k32), Add(k32));
    EXPECT_EQ(Line(k64), Add(k64));

    EXPECT_EQ(0u, Setting("-u"));
    EXPECT_FALSE(AnythingLeft());
}

} // namespace
