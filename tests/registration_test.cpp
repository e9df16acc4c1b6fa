// The component registered in the test prefix by the platform's registration tool, started
// from the install directory as the setup tool starts it; then used through COM, by the
// dispatch operations, and by the platform's script hosts. Every test leaves the prefix
// unregistered.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kClassKey = "CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}";
const std::string kTypeLibKey = "TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}";
const std::string kInterfaceKey = "Interface\\{5D2CAA67-DCA6-46D0-B272-E49FB015FF64}";
const std::string kSettingsKey = "Software\\Pelorin\\zantro";
const std::string kUserClasses = "Software\\Classes";

std::string Sz(const std::string &text)
{
    return text + '\0';
}

using Names = std::vector<std::string>;

Names Sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ClearRegistrations();
        ASSERT_EQ(0u, test::Regsvr32("/s"));
        CoInitialize(nullptr);
    }

    void TearDown() override
    {
        CoUninitialize();
        EXPECT_EQ(0u, test::Regsvr32("/u /s"));
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey.c_str());
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    }

    // The settings record of the prefix's user, read by the script hosts.
    void UseDatabase() { test::NewDatabase(folder); }

    ISarver *CreateByProgId()
    {
        CLSID clsid;
        EXPECT_EQ(S_OK, CLSIDFromProgID(L"Zantro.Sarver", &clsid));
        ISarver *sarver = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISarver,
                                         (void **)&sarver));
        return sarver;
    }

    test::ScratchFolder folder;
    std::string database = folder.Path("SarveDB.dat");
};

TEST_F(RegistrationTest, WritesTheClassProgIdsAndTypeLibrary)
{
    const struct {
        std::string key;
        const char *value;
        std::string data;
    } entries[] = {
        {"Zantro.Sarver.1", nullptr, Sz("Sarver Class")},
        {"Zantro.Sarver.1\\CLSID", nullptr, Sz("{A21A3A64-A269-46B3-AC13-095817EF07AB}")},
        {"Zantro.Sarver", nullptr, Sz("Sarver Class")},
        {"Zantro.Sarver\\CLSID", nullptr, Sz("{A21A3A64-A269-46B3-AC13-095817EF07AB}")},
        {"Zantro.Sarver\\CurVer", nullptr, Sz("Zantro.Sarver.1")},
        {kClassKey, nullptr, Sz("Sarver Class")},
        {kClassKey + "\\ProgID", nullptr, Sz("Zantro.Sarver.1")},
        {kClassKey + "\\VersionIndependentProgID", nullptr, Sz("Zantro.Sarver")},
        {kClassKey + "\\InprocServer32", nullptr, Sz(test::InstallPath(test::kBitness.componentFile))},
        {kClassKey + "\\InprocServer32", "ThreadingModel", Sz("Apartment")},
        {kClassKey + "\\TypeLib", nullptr, Sz("{0827B30D-ACB0-459B-9906-44860B660759}")},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(e.key + " " + (e.value ? e.value : "(default)"));
        DWORD type = 0;
        EXPECT_EQ(e.data, test::ValueOf(HKEY_CLASSES_ROOT, e.key, e.value, &type));
        EXPECT_EQ((DWORD)REG_SZ, type);
        // As stored: the string's NUL is in its data, which the ANSI reading would add.
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, e.key.c_str(), 0, KEY_READ, &key));
        WCHAR data[1024];
        DWORD size = sizeof(data);
        std::wstring name = e.value ? std::wstring(e.value, e.value + strlen(e.value)) : L"";
        EXPECT_EQ(ERROR_SUCCESS,
                  RegQueryValueExW(key, name.c_str(), nullptr, &type, (BYTE *)data, &size));
        RegCloseKey(key);
        EXPECT_TRUE(size >= sizeof(WCHAR) && size % sizeof(WCHAR) == 0 &&
                    data[size / sizeof(WCHAR) - 1] == 0)
            << size << " bytes, without the NUL";
    }
    EXPECT_EQ(Sorted({"InprocServer32", "ProgID", "Programmable", "TypeLib",
                      "VersionIndependentProgID"}),
              Sorted(test::SubKeys(HKEY_CLASSES_ROOT, kClassKey)));
    EXPECT_EQ(Names{}, test::ValueNames(HKEY_CLASSES_ROOT, kClassKey + "\\Programmable"));
    EXPECT_EQ(Names{}, test::SubKeys(HKEY_CLASSES_ROOT, kClassKey + "\\Programmable"));

    EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0"));
    EXPECT_EQ(Sz("ISarver"), test::ValueOf(HKEY_CLASSES_ROOT, kInterfaceKey, nullptr));
}

TEST_F(RegistrationTest, RegisteringAgainGivesTheSameEntries)
{
    HKEY stray;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, (kClassKey + "\\Stray").c_str(),
                                           &stray));
    RegCloseKey(stray);
    ASSERT_EQ(0u, test::Regsvr32("/s"));
    EXPECT_EQ(Sorted({"InprocServer32", "ProgID", "Programmable", "TypeLib",
                      "VersionIndependentProgID"}),
              Sorted(test::SubKeys(HKEY_CLASSES_ROOT, kClassKey)));
    EXPECT_EQ(Sz(test::InstallPath(test::kBitness.componentFile)),
              test::ValueOf(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", nullptr));
}

TEST_F(RegistrationTest, UnregistrationRemovesAllButTheClsidKey)
{
    ASSERT_EQ(0u, test::Regsvr32("/u /s"));
    for (const std::string &key : {std::string("Zantro.Sarver.1"), std::string("Zantro.Sarver"),
                                   kClassKey, kTypeLibKey, kInterfaceKey}) {
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    }
    EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    ASSERT_EQ(0u, test::Regsvr32("/s")) << "for TearDown";
}

TEST_F(RegistrationTest, NamesAreResolvedFromTheCacheAndTheTypeInformation)
{
    ISarver *sarver = CreateByProgId();
    ASSERT_NE(nullptr, sarver);
    const struct {
        std::vector<const wchar_t *> names;
        HRESULT result;
        std::vector<DISPID> ids; // 99: left as it was
    } cases[] = {
        {{L"AddRoundList"}, S_OK, {1}},
        {{L"addroundlist"}, S_OK, {1}},
        {{L"ADDROUNDLIST", L"AddRoundList"}, S_OK, {1, 1}},
        {{L"AddRoundList", L"Missing", L"AddRoundList"}, DISP_E_UNKNOWNNAME, {1, -1, 99}},
        {{L"title"}, DISP_E_UNKNOWNNAME, {-1}},
    };
    for (const auto &c : cases) {
        std::vector<DISPID> ids(c.names.size(), 99);
        EXPECT_EQ(c.result, sarver->GetIDsOfNames(IID_NULL, (LPOLESTR *)c.names.data(),
                                                  (UINT)c.names.size(), 0, ids.data()))
            << c.names[0];
        EXPECT_EQ(c.ids, ids) << c.names[0];
    }
    DISPID untouched = 99;
    EXPECT_EQ(S_OK, sarver->GetIDsOfNames(IID_NULL, nullptr, 0, 0, &untouched));
    EXPECT_EQ(99, untouched);
    EXPECT_EQ(0u, sarver->Release());
}

TEST_F(RegistrationTest, InvokeReachesTheMethod)
{
    UseDatabase();
    ISarver *sarver = CreateByProgId();
    ASSERT_NE(nullptr, sarver);

    // Arguments in reverse order; VT_I2 and by-reference strings are converted.
    test::Bstr title(L"Invoked"), url(L"http://example.com/invoke");
    BSTR urlRef = url.get();
    VARIANT args[4];
    V_VT(&args[3]) = VT_BSTR, V_BSTR(&args[3]) = title.get();
    V_VT(&args[2]) = VT_BSTR | VT_BYREF, V_BSTRREF(&args[2]) = &urlRef;
    V_VT(&args[1]) = VT_I2, V_I2(&args[1]) = -3;
    V_VT(&args[0]) = VT_I4, V_I4(&args[0]) = 40000;
    DISPPARAMS params = {args, nullptr, 4, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                   nullptr));
    EXPECT_EQ(VT_EMPTY, V_VT(&result)) << "the method yields no value";
    EXPECT_EQ("Invoked\thttp://example.com/invoke\t-3\t40000\r\n", test::ReadBytes(database));

    // A call whose entry is not written still succeeds.
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey.c_str());
    test::MessageBoxWatcher boxes;
    EXPECT_EQ(S_OK, sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                   nullptr));
    EXPECT_EQ(std::vector<std::string>{"failed to open registory"}, boxes.Texts());

    UINT argError = 99;
    params.cArgs = 3;
    params.rgvarg = args + 1;
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params,
                                                   nullptr, nullptr, &argError));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              sarver->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, sarver->Release());
}

TEST_F(RegistrationTest, DispatchFailsWhileTheTypeLibraryIsUnregistered)
{
    ISarver *sarver = CreateByProgId();
    ASSERT_NE(nullptr, sarver);
    ASSERT_EQ(S_OK, UnRegisterTypeLib(LIBID_ZANTRO, 1, 0, 0, test::kBitness.sysKind));

    ITypeInfo *info = (ITypeInfo *)0xdeadbeef;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, sarver->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info);
    const wchar_t *name = L"AddRoundList";
    DISPID id = 99;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED,
              sarver->GetIDsOfNames(IID_NULL, (LPOLESTR *)&name, 1, 0, &id));
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED,
              sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    UINT count = 0;
    EXPECT_EQ(S_OK, sarver->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);

    ASSERT_EQ(0u, test::Regsvr32("/s"));
    EXPECT_EQ(S_OK, sarver->GetTypeInfo(0, 0, &info));
    ASSERT_NE(nullptr, info);
    info->Release();
    EXPECT_EQ(S_OK, sarver->GetIDsOfNames(IID_NULL, (LPOLESTR *)&name, 1, 0, &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(0u, sarver->Release());
}

// The platform's script hosts are real late-bound clients.
TEST_F(RegistrationTest, ScriptHostsCreateTheObjectByProgId)
{
    const struct {
        const char *file;
        const char *script;
        std::string lines;
    } cases[] = {
        {"client.js",
         "var s = new ActiveXObject(\"Zantro.Sarver\");\r\n"
         "s.AddRoundList(\"JScript \\u5de1\\u56de\", \"http://example.com/js?a=1%20b\", 1, 2);\r\n"
         "s.AddRoundList(\"\", \"\", -1, 0);\r\n",
         "JScript \x8f\x84\x89\xf1\thttp://example.com/js?a=1%20b\t1\t2\r\n\t\t-1\t0\r\n"},
        {"client.vbs",
         "Dim s, t, u, n\r\n"
         "Set s = CreateObject(\"Zantro.Sarver.1\")\r\n"
         "t = \"VBScript\" : u = \"http://example.com/vbs\" : n = 7\r\n"
         "s.AddRoundList t, u, n, 3\r\n",
         "VBScript\thttp://example.com/vbs\t7\t3\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        UseDatabase();
        test::WriteBytes(folder.Path(c.file), c.script);
        test::RunResult run = test::Run("cscript.exe //nologo " + folder.Path(c.file));
        EXPECT_EQ(0u, run.status);
        EXPECT_EQ("", run.output);
        EXPECT_EQ(std::vector<std::string>{}, run.boxes);
        EXPECT_EQ(c.lines, test::ReadBytes(database));
    }

    // Without the settings record the user is told, and the script still runs to its end.
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey.c_str());
    test::WriteBytes(folder.Path("told.js"),
                     "new ActiveXObject(\"Zantro.Sarver\").AddRoundList(\"t\", \"u\", 1, 2);\r\n"
                     "WScript.Quit(7);\r\n");
    test::RunResult run = test::Run("cscript.exe //nologo " + folder.Path("told.js"));
    EXPECT_EQ(7u, run.status);
    EXPECT_EQ(std::vector<std::string>{"failed to open registory"}, run.boxes);
}

// The registrar would cut a path at an apostrophe and record stray keys; such a path is
// refused before anything is written.
// A folder with an apostrophe, as a profile folder such as C:\Users\O'Brien, registers whole,
// machine-wide and for the user, and the object is made from it; a path of MAX_PATH or more
// characters, which the registry's readers could not take whole, is refused, and nothing is
// written.
TEST_F(RegistrationTest, PathsWithAnApostropheAndPathsTooLong)
{
    ASSERT_EQ(0u, test::Regsvr32("/u /s"));
    const char *file = test::kBitness.componentFile;
    const std::string dir = folder.Path("O'Brien's 'files'");
    CreateDirectoryA(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(), (dir + "\\" + file).c_str(), FALSE));
    const std::string library =
        kTypeLibKey + "\\1.0\\0\\" + (test::kBitness.sysKind == SYS_WIN64 ? "win64" : "win32");
    const std::string roots[] = {"", kUserClasses + "\\"};
    for (const std::string &root : roots) {
        SCOPED_TRACE(root.empty() ? "machine-wide" : "for the user");
        HKEY hive = root.empty() ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
        ASSERT_EQ(0u, test::Regsvr32(root.empty() ? "/s" : "/s /n /i:user", dir));
        EXPECT_EQ(Sz(dir + "\\" + file),
                  test::ValueOf(hive, root + kClassKey + "\\InprocServer32", nullptr));
        EXPECT_EQ(Sz(dir + "\\" + file), test::ValueOf(hive, root + library, nullptr));
        EXPECT_EQ(Sz(dir), test::ValueOf(hive, root + kTypeLibKey + "\\1.0\\HELPDIR", nullptr));
        if (root.empty()) {
            UseDatabase();
            ISarver *sarver = CreateByProgId();
            ASSERT_NE(nullptr, sarver);
            test::Bstr title(L"t"), url(L"u");
            EXPECT_EQ(S_OK, sarver->AddRoundList(title.get(), url.get(), 1, 0));
            EXPECT_EQ(0u, sarver->Release());
            EXPECT_EQ("t\tu\t1\t0\r\n", test::ReadBytes(database));
        }
        EXPECT_EQ(0u, test::Regsvr32(root.empty() ? "/u /s" : "/u /s /n /i:user", dir));
        EXPECT_EQ(std::vector<std::string>{},
                  test::RegistrationEntries(root.empty() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER));
    }

    // The folder's path and the file's name: 259 characters, which fit MAX_PATH with the NUL,
    // and 260.
    for (size_t length : {MAX_PATH - 1, MAX_PATH}) {
        SCOPED_TRACE(length);
        std::string longer = folder.Path("");
        longer += std::string(length - longer.size() - strlen(file) - 1, 'n');
        CreateDirectoryA(longer.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(test::InstallPath(file).c_str(), (longer + "\\" + file).c_str(),
                              FALSE));
        ASSERT_EQ(length, longer.size() + 1 + strlen(file));
        const bool fits = length < MAX_PATH;
        EXPECT_EQ(fits ? 0u : 5u, test::Regsvr32("/s", longer)) << "5: the entry point failed";
        EXPECT_EQ(fits, test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
        test::Regsvr32("/u /s", longer);
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_LOCAL_MACHINE));
    }
    ASSERT_EQ(0u, test::Regsvr32("/s")) << "for TearDown";
}

// The registration for the current user alone, through DllInstall: the same entries under
// HKEY_CURRENT_USER\Software\Classes as the machine-wide one writes under HKEY_CLASSES_ROOT.
// Wine does not merge the user's classes into HKEY_CLASSES_ROOT, so no script can create the
// object from them here: the comparison of the two trees stands in for that. Neither it nor its
// removal changes anything under HKEY_LOCAL_MACHINE, in either view of the registry, whether
// a machine-wide registration is there or not.
TEST(PerUserRegistrationTest, Regsvr32ForTheUserWritesTheSameEntries)
{
    test::ClearRegistrations();
    ASSERT_EQ(0u, test::Regsvr32("/s"));
    std::vector<std::vector<std::string>> machine;
    for (const char *key : test::kRegistrationKeys)
        machine.push_back(test::Tree(HKEY_CLASSES_ROOT, key));

    for (bool machineWide : {true, false}) {
        SCOPED_TRACE(machineWide ? "beside the machine-wide registration" : "alone");
        if (!machineWide)
            ASSERT_EQ(0u, test::Regsvr32("/u /s"));
        const std::vector<std::string> before = test::RegistrationEntries(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(machineWide, !before.empty());

        EXPECT_EQ(0u, test::Regsvr32("/s /n /i:user"));
        for (size_t i = 0; i < machine.size(); i++) {
            SCOPED_TRACE(test::kRegistrationKeys[i]);
            EXPECT_FALSE(machine[i].empty());
            EXPECT_EQ(machine[i], test::Tree(HKEY_CURRENT_USER, kUserClasses + "\\" +
                                                                    test::kRegistrationKeys[i]));
        }
        EXPECT_EQ(before, test::RegistrationEntries(HKEY_LOCAL_MACHINE)) << "registered";

        EXPECT_EQ(0u, test::Regsvr32("/u /s /n /i:user"));
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
        EXPECT_EQ(before, test::RegistrationEntries(HKEY_LOCAL_MACHINE)) << "removed";
    }
}

// A per-user registration that fails (the component refuses a path too long to record)
// leaves the process with the machine's classes root, as a successful one does.
TEST(PerUserRegistrationTest, FailedDllInstallPointsTheClassesRootBack)
{
    test::ScratchUserHive hive;
    test::ScratchFolder folder;
    // A path of MAX_PATH characters, which the component refuses to record.
    std::string dir = folder.Path("");
    dir += std::string(MAX_PATH - dir.size() - strlen(test::kBitness.componentFile) - 1, 'n');
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string copy = dir + "\\" + test::kBitness.componentFile;
    ASSERT_EQ((size_t)MAX_PATH, copy.size());
    ASSERT_TRUE(CopyFileA(test::InstallPath(test::kBitness.componentFile).c_str(), copy.c_str(),
                          FALSE));
    {
        test::Component component(copy);
        ASSERT_NE(nullptr, component.DllInstall);
        for (BOOL install : {TRUE, FALSE}) {
            SCOPED_TRACE(install ? "registration" : "removal");
            EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE),
                      component.DllInstall(install, L"user"));
            HKEY probe;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "ZantroProbe", &probe));
            RegCloseKey(probe);
            EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\ZantroProbe"));
            EXPECT_TRUE(test::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\ZantroProbe"));
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "ZantroProbe"));
        }
        EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
    }
}

TEST(PerUserRegistrationTest, DllInstallTakesTheCommandLineUserAlone)
{
    test::ScratchUserHive hive;
    test::Component component;
    ASSERT_NE(nullptr, component.DllInstall) << "DllInstall is exported";
    for (const wchar_t *user : {L"user", L"USER", L"uSeR"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(user)));
        EXPECT_EQ(S_OK, component.DllInstall(TRUE, user));
        EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\" + kClassKey));
        EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\" + kTypeLibKey));
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
        EXPECT_EQ(S_OK, component.DllInstall(FALSE, user));
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\" + kClassKey));
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\" + kTypeLibKey));
    }
    for (const wchar_t *other : {(const wchar_t *)nullptr, L"", L"machine", L"user ", L"users"}) {
        SCOPED_TRACE(other ? testing::PrintToString(std::wstring(other)) : "null");
        for (BOOL install : {TRUE, FALSE})
            EXPECT_EQ(E_INVALIDARG, component.DllInstall(install, other));
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\" + kClassKey));
        EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    }
    // The classes root is the machine's again after each call.
    EXPECT_EQ(S_OK, component.DllRegisterServer());
    EXPECT_TRUE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, kUserClasses + "\\" + kClassKey));
    EXPECT_EQ(S_OK, component.DllUnregisterServer());
    EXPECT_FALSE(test::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
}

} // namespace
