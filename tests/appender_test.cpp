// The patrol entry appender, in-process: each test has its own HKEY_CURRENT_USER and files,
// and records every message box that a call shows.
#include "support.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using test::Bstr;

const char kOpenRegistry[] = "failed to open registory";
const char kQueryRegistry[] = "failed to query registory";
const char kOpenDatabase[] = "failed to open SarveDB.dat";
const char kSeekDatabase[] = "failed to move file pointer to end of SarveDB.dat";
const char kWriteDatabase[] = "failed to write SarveDB.dat";
const char kTooLong[] = "entry too long for SarveDB.dat";

using Texts = std::vector<std::string>;

class AppenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, component.module) << "zantro.dll did not load: " << GetLastError();
        sarver = component.CreateSarver();
        ASSERT_NE(nullptr, sarver);
        database = folder.Path("SarveDB.dat");
    }

    void TearDown() override
    {
        if (sarver)
            EXPECT_EQ(0u, sarver->Release());
    }

    // One call of AddRoundList through the interface's table; it must always succeed.
    void Add(const std::wstring &title, const std::wstring &url, LONG sw = 1, LONG depth = 2)
    {
        Bstr t(title), u(url);
        EXPECT_EQ(S_OK, sarver->AddRoundList(t.get(), u.get(), sw, depth));
    }

    void UseNewDatabase(const std::string &bytes = "") { test::NewDatabase(folder, bytes); }

    test::ScratchUserHive hive;
    test::ScratchMachineHive machine;
    test::ScratchFolder folder;
    test::MessageBoxWatcher watcher;
    test::Component component;
    ISarver *sarver = nullptr;
    std::string database;
};

struct LineCase {
    const char *name;
    std::wstring title;
    std::wstring url;
    LONG sw;
    LONG depth;
    std::string line;
};

TEST_F(AppenderTest, WritesOneLineOfFourFields)
{
    const LineCase cases[] = {
        {"plain", L"Example Domain", L"http://example.com/", 0, 1,
         "Example Domain\thttp://example.com/\t0\t1\r\n"},
        {"empty strings keep four fields", L"", L"", 3, 4, "\t\t3\t4\r\n"},
        {"signs", L"t", L"u", -1, 0, "t\tu\t-1\t0\r\n"},
        {"extremes", L"t", L"u", INT_MIN, INT_MAX, "t\tu\t-2147483648\t2147483647\r\n"},
        {"percent signs are text", L"100% %s %d %%", L"http://x/?q=%41%n", 5, 6,
         "100% %s %d %%\thttp://x/?q=%41%n\t5\t6\r\n"},
        {"embedded NUL ends the text", std::wstring(L"ab\0cd", 5), std::wstring(L"u\0v", 3), 1,
         1, "ab\tu\t1\t1\r\n"},
        {"TAB CR LF become blanks", L"a\tb\rc\nd", L"\r\nu\t", 1, 1, "a b c d\t  u \t1\t1\r\n"},
        {"code page 932", L"\u5de1\u56de", L"http://example.jp/\u65e5", 2, 3,
         "\x8f\x84\x89\xf1\thttp://example.jp/\x93\xfa\t2\t3\r\n"},
        {"character outside the code page", L"\u0e01x", L"u", 1, 1, "?x\tu\t1\t1\r\n"},
    };
    ASSERT_EQ(932u, GetACP()) << "the tests run in code page 932";
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        UseNewDatabase();
        Add(c.title, c.url, c.sw, c.depth);
        EXPECT_EQ(c.line, test::ReadBytes(database));
        EXPECT_EQ(Texts{}, watcher.Texts());
        watcher.boxes.clear();
    }
}

TEST_F(AppenderTest, NullStringsAreEmpty)
{
    UseNewDatabase();
    EXPECT_EQ(S_OK, sarver->AddRoundList(nullptr, nullptr, 7, 8));
    EXPECT_EQ("\t\t7\t8\r\n", test::ReadBytes(database));
    EXPECT_EQ(Texts{}, watcher.Texts());
}

TEST_F(AppenderTest, AppendsAfterExistingContent)
{
    const struct {
        const char *name;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty database", "", "t\tu\t1\t2\r\n"},
        {"one byte, a line end", "\n", "\nt\tu\t1\t2\r\n"},
        {"one byte, no line end", "a", "a\r\nt\tu\t1\t2\r\n"},
        {"last line ended", "a\tb\t0\t0\r\n", "a\tb\t0\t0\r\nt\tu\t1\t2\r\n"},
        {"last line ended by LF alone", "a\n", "a\nt\tu\t1\t2\r\n"},
        {"last line without its line end", "a\tb\t0\t0", "a\tb\t0\t0\r\nt\tu\t1\t2\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseNewDatabase(c.before);
        Add(L"t", L"u");
        EXPECT_EQ(c.after, test::ReadBytes(database));
    }
    EXPECT_EQ(Texts{}, watcher.Texts());
}

TEST_F(AppenderTest, SuccessiveCallsAppendInOrder)
{
    UseNewDatabase();
    Add(L"one", L"u1", 1, 1);
    Add(L"two", L"u2", 2, 2);
    EXPECT_EQ("one\tu1\t1\t1\r\ntwo\tu2\t2\t2\r\n", test::ReadBytes(database));
}

// Code page 932: a line holds at most 1023 bytes with its CR LF, counted in ANSI bytes, so a
// double-byte character may decide it.
TEST_F(AppenderTest, RefusesAnEntryThatDoesNotFit)
{
    ASSERT_EQ(932u, GetACP());
    const std::wstring kanji(1, L'\u5de1'); // two bytes in code page 932
    auto repeat = [](const std::wstring &unit, int count) {
        std::wstring text;
        for (int i = 0; i < count; i++)
            text += unit;
        return text;
    };
    const struct {
        const char *name;
        std::wstring title;
        std::wstring url;
        bool fits;
    } cases[] = {
        {"1016 bytes of text give a line of 1023", repeat(kanji, 254), repeat(kanji, 254), true},
        {"1017 bytes of text", repeat(kanji, 254), repeat(kanji, 254) + L"x", false},
        {"1023-byte title alone", L"x" + repeat(kanji, 511), L"", false},
        {"title over 1023 bytes", repeat(kanji, 512), L"", false},
        {"url over 1023 bytes", L"", repeat(L"x", 1024), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseNewDatabase("kept\r\n");
        Add(c.title, c.url, 1, 2);
        std::string bytes = test::ReadBytes(database);
        if (c.fits) {
            EXPECT_EQ(6u + 1023u, bytes.size());
            EXPECT_EQ("\t1\t2\r\n", bytes.substr(bytes.size() - 6));
            EXPECT_EQ(Texts{}, watcher.Texts());
        } else {
            EXPECT_EQ("kept\r\n", bytes);
            EXPECT_EQ(Texts{kTooLong}, watcher.Texts());
        }
        watcher.boxes.clear();
    }
}

TEST_F(AppenderTest, WithoutSettingsKeyTellsAndWritesNothing)
{
    test::WriteBytes(database, "kept");
    Add(L"t", L"u");
    EXPECT_EQ(Texts{kOpenRegistry}, watcher.Texts());
    EXPECT_EQ("kept", test::ReadBytes(database));
}

TEST_F(AppenderTest, SettingsValueProblems)
{
    const std::string longPath = "C:\\" + std::string(1020, 'd'); // 1023 bytes
    const struct {
        const char *name;
        DWORD type;
        std::string data; // stored as given: a NUL is part of it only where written
        const char *message;
    } cases[] = {
        {"1024 bytes are read", REG_SZ, longPath + '\0', kOpenDatabase},
        {"1025 bytes are too many", REG_SZ, longPath + "e" + '\0', kQueryRegistry},
        {"no NUL within the value", REG_BINARY, "C:\\nul-less", kQueryRegistry},
        {"an empty path", REG_SZ, std::string(1, '\0'), kOpenDatabase},
        {"another type, a missing file", REG_BINARY, "C:\\none.dat" + std::string(1, '\0'),
         kOpenDatabase},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro",
                                                 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                                 nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "SarveDB_Path", 0, c.type,
                                                (const BYTE *)c.data.data(),
                                                (DWORD)c.data.size()));
        RegCloseKey(key);
        Add(L"t", L"u");
        EXPECT_EQ(Texts{c.message}, watcher.Texts());
        watcher.boxes.clear();
    }

    // A key without the value.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", "SarveDB_Path");
    Add(L"t", L"u");
    EXPECT_EQ(Texts{kQueryRegistry}, watcher.Texts());
}

// A user without a settings record of their own: the machine's policy names the database,
// expanded for this user; the user's own record, where there is one, comes first. A policy
// that cannot name a file here is told as the record's query failure, and none at all as the
// record's own failure.
TEST_F(AppenderTest, ThePolicyNamesTheDatabaseOfAUserWithoutOne)
{
    SetEnvironmentVariableW(L"ZANTRO_POLICY_DIR", std::wstring(folder.path().begin(),
                                                               folder.path().end()).c_str());
    const std::string policyFile = folder.Path("policy.dat"), userFile = folder.Path("user.dat");
    enum User { kNoKey, kKeyWithoutValue, kOwnRecord };
    const std::string line = "t\tu\t1\t2\r\n";
    const struct {
        const char *name;
        User user;
        const wchar_t *policy; // null: no policy key
        DWORD type;
        const char *message;
        bool policyWritten, userWritten;
    } cases[] = {
        {"no record: the policy, expanded", kNoKey, L"%ZANTRO_POLICY_DIR%\\policy.dat",
         REG_EXPAND_SZ, nullptr, true, false},
        {"a key without the value: the policy", kKeyWithoutValue,
         L"%ZANTRO_POLICY_DIR%\\policy.dat", REG_EXPAND_SZ, nullptr, true, false},
        {"the user's own record first", kOwnRecord, L"%ZANTRO_POLICY_DIR%\\policy.dat",
         REG_EXPAND_SZ, nullptr, false, true},
        // A path that is not a full one would be taken from wherever the caller runs.
        {"REG_SZ is taken as it stands: no full path", kNoKey,
         L"%ZANTRO_POLICY_DIR%\\policy.dat", REG_SZ, kQueryRegistry, false, false},
        {"a variable that is not set", kNoKey, L"%ZANTRO_UNSET%\\policy.dat", REG_EXPAND_SZ,
         kQueryRegistry, false, false},
        {"a file name alone", kNoKey, L"policy.dat", REG_SZ, kQueryRegistry, false, false},
        {"another type", kNoKey, L"%ZANTRO_POLICY_DIR%\\policy.dat", REG_BINARY,
         kQueryRegistry, false, false},
        {"a character that code page 932 lacks", kNoKey, L"%ZANTRO_POLICY_DIR%\\polic\u0177.dat",
         REG_EXPAND_SZ, kQueryRegistry, false, false},
        {"a yen sign, 0x5C in code page 932", kNoKey, L"%ZANTRO_POLICY_DIR%\u00a5policy.dat",
         REG_EXPAND_SZ, kQueryRegistry, false, false},
        {"an empty policy is none", kNoKey, L"", REG_EXPAND_SZ, kOpenRegistry, false, false},
        {"an empty policy, a key without the value", kKeyWithoutValue, L"", REG_EXPAND_SZ,
         kQueryRegistry, false, false},
        {"no policy", kNoKey, nullptr, 0, kOpenRegistry, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(policyFile, "kept\r\n");
        test::WriteBytes(userFile, "kept\r\n");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin");
        if (c.user == kKeyWithoutValue) {
            HKEY key;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro",
                                                   &key));
            RegCloseKey(key);
        } else if (c.user == kOwnRecord) {
            test::StorePath(userFile);
        }
        machine.RemovePolicy();
        if (c.policy)
            machine.SetPolicy(c.policy, c.type);
        Add(L"t", L"u");
        EXPECT_EQ(c.message ? Texts{c.message} : Texts{}, watcher.Texts());
        EXPECT_EQ(c.policyWritten ? "kept\r\n" + line : "kept\r\n", test::ReadBytes(policyFile));
        EXPECT_EQ(c.userWritten ? "kept\r\n" + line : "kept\r\n", test::ReadBytes(userFile));
        watcher.boxes.clear();
    }

    // Expanded past the room for a path.
    machine.SetPolicy(L"%ZANTRO_POLICY_DIR%\\" + std::wstring(1100, L'x'));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin");
    Add(L"t", L"u");
    EXPECT_EQ(Texts{kQueryRegistry}, watcher.Texts());
}

TEST_F(AppenderTest, ExpandableValueIsUsedUnexpanded)
{
    const std::string literal = folder.Path("%TEMP%.dat");
    test::WriteBytes(literal, "");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExA(key, "SarveDB_Path", 0, REG_EXPAND_SZ, (const BYTE *)literal.c_str(),
                   (DWORD)literal.size() + 1);
    RegCloseKey(key);
    Add(L"t", L"u");
    EXPECT_EQ("t\tu\t1\t2\r\n", test::ReadBytes(literal));
    EXPECT_EQ(Texts{}, watcher.Texts());
}

TEST_F(AppenderTest, DatabaseThatCannotBeOpened)
{
    CreateDirectoryA(folder.Path("folder.dat").c_str(), nullptr);
    const struct {
        const char *name;
        std::string path;
    } cases[] = {
        {"missing file", folder.Path("missing.dat")},
        {"a directory", folder.Path("folder.dat")},
        {"missing folder", folder.Path("nowhere\\SarveDB.dat")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::StorePath(c.path);
        DWORD start = GetTickCount();
        Add(L"t", L"u");
        // Only another writer's hold is waited out (2 s); any other refusal is told at once:
        // in less than that wait, however busy the machine.
        EXPECT_LT(GetTickCount() - start, 2000u);
        EXPECT_EQ(Texts{kOpenDatabase}, watcher.Texts());
        watcher.boxes.clear();
    }
    EXPECT_FALSE(test::Exists(folder.Path("missing.dat"))) << "no database is ever created";
}

TEST_F(AppenderTest, DatabaseHeldByAnotherOpener)
{
    UseNewDatabase("kept\r\n");
    for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
        SCOPED_TRACE(access == GENERIC_READ ? "held for reading" : "held for writing");
        HANDLE held = CreateFileA(database.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        Add(L"t", L"u");
        CloseHandle(held);
        EXPECT_EQ(Texts{kOpenDatabase}, watcher.Texts());
        EXPECT_EQ("kept\r\n", test::ReadBytes(database));
        watcher.boxes.clear();
    }
    Add(L"t", L"u");
    EXPECT_EQ("kept\r\nt\tu\t1\t2\r\n", test::ReadBytes(database)) << "once released";
}

// Another process holds the database, as a second writer or the patrol tool does: a short
// hold is waited out, a long one is told after the wait of 2 seconds, while it still lasts.
TEST_F(AppenderTest, WaitsForAnotherWriter)
{
    const struct {
        const char *name;
        int holdMilliseconds;
        std::string after;
        Texts texts;
    } cases[] = {
        {"held for 300 ms", 300, "kept\r\nt\tu\t1\t2\r\n", {}},
        {"held for 5 s", 5000, "kept\r\n", {kOpenDatabase}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseNewDatabase("kept\r\n");
        std::string line = "\"" + test::InstallPath("..\\tests\\holder.exe") + "\" \"" +
                           database + "\" " + std::to_string(c.holdMilliseconds);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION holder = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &holder));
        // Wait until the holder has the file.
        for (int i = 0; i < 500; i++) {
            HANDLE probe = CreateFileA(database.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
            if (probe == INVALID_HANDLE_VALUE)
                break;
            CloseHandle(probe);
            Sleep(5);
        }
        DWORD start = GetTickCount();
        Add(L"t", L"u");
        DWORD waited = GetTickCount() - start;
        bool holderDone = WaitForSingleObject(holder.hProcess, 0) == WAIT_OBJECT_0;
        WaitForSingleObject(holder.hProcess, INFINITE);
        DWORD status = 1;
        GetExitCodeProcess(holder.hProcess, &status);
        CloseHandle(holder.hProcess);
        CloseHandle(holder.hThread);
        EXPECT_EQ(0u, status) << "the holder had the file";
        EXPECT_EQ(c.after, test::ReadBytes(database));
        EXPECT_EQ(c.texts, watcher.Texts());
        if (!c.texts.empty()) {
            EXPECT_GE(waited, 1900u) << "the refusal comes after the wait";
            EXPECT_FALSE(holderDone) << "and before the holder lets go";
        }
        watcher.boxes.clear();
    }
}

TEST_F(AppenderTest, FullDiskTellsAndStillSucceeds)
{
    test::StorePath("Z:\\dev\\full");
    Add(L"t", L"u");
    EXPECT_EQ(Texts{kWriteDatabase}, watcher.Texts());
}

TEST_F(AppenderTest, FileThatMayNotBeWritten)
{
    std::string path = test::OddFile("readonly.dat");
    if (!test::Exists(path))
        GTEST_SKIP() << "no immutable file could be made here";
    test::StorePath(path);
    Add(L"t", L"u");
    EXPECT_EQ(Texts{kOpenDatabase}, watcher.Texts());
    EXPECT_EQ("kept\r\n", test::ReadBytes(path));
}

// Pipes have no position to move to. The inbound end also refuses read access to its writers:
// a database that may be written but not read is opened for writing alone.
TEST_F(AppenderTest, DatabaseThatIsNotAFile)
{
    const char name[] = "\\\\.\\pipe\\zantro-database";
    for (DWORD mode : {DWORD(PIPE_ACCESS_INBOUND), DWORD(PIPE_ACCESS_DUPLEX)}) {
        SCOPED_TRACE(mode == PIPE_ACCESS_INBOUND ? "inbound pipe" : "duplex pipe");
        HANDLE pipe = CreateNamedPipeA(name, mode, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096,
                                       0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
        test::StorePath(name);
        Add(L"t", L"u");
        EXPECT_EQ(Texts{kSeekDatabase}, watcher.Texts());
        char bytes[64];
        DWORD got = 0;
        EXPECT_FALSE(ReadFile(pipe, bytes, sizeof(bytes), &got, nullptr) && got)
            << "nothing written";
        CloseHandle(pipe);
        watcher.boxes.clear();
    }
}

// A write that stops short leaves the database byte for byte as it was, also the line end
// that was added for a last line without one.
TEST_F(AppenderTest, ShortWriteIsCutBack)
{
    for (const char *name : {"tiny\\SarveDB.dat", "tiny\\open.dat"}) {
        SCOPED_TRACE(name);
        std::string path = test::OddFile(name);
        if (!test::Exists(path))
            GTEST_SKIP() << "no small file system could be mounted here";
        std::string before = test::ReadBytes(path);
        ASSERT_EQ(8182u, before.size());
        test::StorePath(path);
        Add(L"A title longer than the ten bytes left", L"http://example.com/");
        EXPECT_EQ(Texts{kWriteDatabase}, watcher.Texts());
        EXPECT_EQ(before, test::ReadBytes(path)) << "no half entry is left behind";
        watcher.boxes.clear();
    }
}

// Sparse databases around 4 GiB: one of a byte less is appended to (its last line, of NULs,
// gets its line end first); those of 4 GiB and more get no entry, and nothing ever cuts them
// shorter.
TEST_F(AppenderTest, DatabaseOfFourGibibytesOrMore)
{
    const struct {
        const char *name;
        ULONGLONG size;
        Texts texts;
        std::string appended;
    } cases[] = {
        {"roomy\\short.dat", 0xFFFFFFFFull, {}, "\r\nt\tu\t1\t2\r\n"},
        {"tiny\\exact.dat", 0x100000000ull, {kSeekDatabase}, ""},
        {"tiny\\big.dat", 0x100001000ull, {kSeekDatabase}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = test::OddFile(c.name);
        if (!test::Exists(path))
            GTEST_SKIP() << "no small file system could be mounted here";
        test::StorePath(path);
        Add(L"t", L"u");
        EXPECT_EQ(c.texts, watcher.Texts());
        // What came after the old end, which is then cut off again for the next run.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER size, end;
        GetFileSizeEx(file, &size);
        end.QuadPart = c.size;
        char tail[64];
        DWORD got = 0;
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        ReadFile(file, tail, sizeof(tail), &got, nullptr);
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
        EXPECT_EQ(c.size + c.appended.size(), (ULONGLONG)size.QuadPart);
        EXPECT_EQ(c.appended, std::string(tail, got));
        watcher.boxes.clear();
    }
}

TEST_F(AppenderTest, ReadsThePathAnewOnEveryCall)
{
    const std::string first = folder.Path("first.dat"), second = folder.Path("second.dat");
    test::WriteBytes(first, "");
    test::WriteBytes(second, "");
    test::StorePath(first);
    Add(L"a", L"1");
    test::StorePath(second);
    Add(L"b", L"2");
    EXPECT_EQ("a\t1\t1\t2\r\n", test::ReadBytes(first));
    EXPECT_EQ("b\t2\t1\t2\r\n", test::ReadBytes(second));
    EXPECT_EQ(Texts{}, watcher.Texts());
}

} // namespace
