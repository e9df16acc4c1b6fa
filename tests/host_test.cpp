// zantro-host.exe as a browser runs it: a process on Wine whose standard input and output are
// pipes; frames in, replies and the database's bytes out. The settings record is the prefix
// user's own, as the host reads it; each test leaves it as it found it.
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using Texts = std::vector<std::string>;

const char kGood[] = R"({"title": "Example Domain", "url": "http://example.com/", "sw": 1, "depth": 0})";
const char kGoodLine[] = "Example Domain\thttp://example.com/\t1\t0\r\n";
const char kOk[] = R"({"ok":true})";

// A refusal: its code, the database it tried where there is one, and its text.
std::string Refusal(const std::string &code, const std::string &error,
                    const std::string &database = "")
{
    std::string tried = database.empty() ? "" : R"("database":")" + database + R"(",)";
    return R"({"code":")" + code + R"(",)" + tried + R"("error":")" + error + R"(","ok":false})";
}
const char kBadMessage[] = "bad-message";

// A Windows path as a JSON string's contents.
std::string JsonPath(std::string path)
{
    for (size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, 1, '\\');
    return path;
}

// A value under the machine's keys, in the 64-bit view, where the machine's install and its
// policy write.
void SetMachineValue(const wchar_t *key, const wchar_t *name, DWORD type, const std::wstring &data)
{
    HKEY handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &handle,
                                             nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(handle, name, 0, type, (const BYTE *)data.c_str(),
                                            (DWORD)(data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

void RemoveMachineKeys()
{
    for (const wchar_t *key : {L"Software\\Policies\\Pelorin", L"Software\\Pelorin"}) {
        HKEY handle;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                          &handle) != ERROR_SUCCESS)
            continue;
        RegDeleteTreeW(handle, nullptr);
        RegCloseKey(handle);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
    }
}

struct HostRun {
    DWORD status;
    Texts replies;
    size_t boxes;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { database = test::NewDatabase(folder); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro"); }

    HostRun Host(const std::string &input, const char *program = "zantro-host.exe")
    {
        test::RunOptions options;
        options.input = &input;
        test::RunResult run = test::Run("\"" + test::InstallPath(program) + "\"", options);
        return {run.status, test::Unframe(run.output), run.boxes.size()};
    }

    test::ScratchFolder folder;
    std::string database;
};

std::string Message(const std::string &title, const std::string &url, const std::string &sw,
                    const std::string &depth)
{
    return "{\"title\": " + title + ", \"url\": " + url + ", \"sw\": " + sw + ", \"depth\": " +
           depth + "}";
}

TEST_F(HostTest, MessagesInAndReplies)
{
    const std::string fullFrame =
        Message("\"" + std::string(1048576 - 46, 'x') + "\"", "\"u\"", "1", "0");
    ASSERT_EQ(1048576u, fullFrame.size());
    const struct {
        const char *name;
        std::string input;
        DWORD status;
        Texts replies;
        std::string database;
        UINT codePage; // 0: any
    } cases[] = {
        {"one message", test::Frame(kGood), 0, {kOk}, kGoodLine, 0},
        {"two messages on one input", test::Frame(kGood) + test::Frame(Message("\"b\"", "\"c\"", "-5", "2147483647")),
         0, {kOk, kOk}, std::string(kGoodLine) + "b\tc\t-5\t2147483647\r\n", 0},
        {"no message", "", 0, {}, "", 0},
        {"code page 932", test::Frame(Message("\"\xe5\xb7\xa1\xe5\x9b\x9e\"", "\"http://example.jp/\\u65e5\"", "2", "3")),
         0, {kOk}, "\x8f\x84\x89\xf1\thttp://example.jp/\x93\xfa\t2\t3\r\n", 932},
        {"code page 1252", test::Frame(Message("\"caf\xc3\xa9 \xe5\xb7\xa1\"", "\"u\"", "2", "3")),
         0, {R"({"ok":true,"replaced":1})"}, "caf\xe9 ?\tu\t2\t3\r\n", 1252},
        {"TAB CR LF become blanks, a NUL ends the text",
         test::Frame(Message("\"a\\tb\\rc\\nd\"", "\"u\\u0000v\"", "1", "1")), 0, {kOk},
         "a b c d\tu\t1\t1\r\n", 0},
        {"unknown fields are ignored",
         test::Frame(R"({"extra": [1, {"x": null}], "title": "t", "url": "u", "sw": -2147483648, "depth": 0, "more": true})"),
         0, {kOk}, "t\tu\t-2147483648\t0\r\n", 0},
        {"a frame of 1 MiB is read", test::Frame(fullFrame), 0,
         {Refusal("too-long", "entry too long for SarveDB.dat")}, "", 0},
        {"a longer frame is refused unread", std::string("\x01\x00\x10\x00", 4) + kGood, 1,
         {Refusal(kBadMessage, "message longer than 1048576 bytes")}, "", 0},
        {"the input ends inside a frame", test::Frame(kGood).substr(0, 20), 1, {}, "", 0},
        {"the input ends inside a length", test::Frame(kGood) + std::string("\x10\x00", 2), 1,
         {kOk}, kGoodLine, 0},
        {"bytes that are not UTF-8", test::Frame(Message("\"caf\xe9\"", "\"u\"", "1", "0")), 0,
         {Refusal(kBadMessage, "message is not UTF-8")}, "", 0},
        {"not JSON", test::Frame("{\"title\": \"t\", "), 0, {Refusal(kBadMessage, "message is not JSON")}, "", 0},
        {"not an object", test::Frame("[\"t\", \"u\", 1, 0]"), 0,
         {Refusal(kBadMessage, "message is not a JSON object")}, "", 0},
        {"a missing field", test::Frame(R"({"title": "t", "sw": 1, "depth": 0})"), 0,
         {Refusal(kBadMessage, "field \\\"url\\\" is missing")}, "", 0},
        {"a number for a string", test::Frame(Message("5", "\"u\"", "1", "0")), 0,
         {Refusal(kBadMessage, "field \\\"title\\\" is not a string")}, "", 0},
        {"a string for a number", test::Frame(Message("\"t\"", "\"u\"", "\"1\"", "0")), 0,
         {Refusal(kBadMessage, "field \\\"sw\\\" is not an integer from -2147483648 to 2147483647")}, "", 0},
        {"a fraction", test::Frame(Message("\"t\"", "\"u\"", "1", "0.5")), 0,
         {Refusal(kBadMessage, "field \\\"depth\\\" is not an integer from -2147483648 to 2147483647")}, "", 0},
        {"above the range", test::Frame(Message("\"t\"", "\"u\"", "2147483648", "0")), 0,
         {Refusal(kBadMessage, "field \\\"sw\\\" is not an integer from -2147483648 to 2147483647")}, "", 0},
        {"below the range", test::Frame(Message("\"t\"", "\"u\"", "1", "-2147483649")), 0,
         {Refusal(kBadMessage, "field \\\"depth\\\" is not an integer from -2147483648 to 2147483647")}, "", 0},
        {"null", test::Frame(Message("null", "\"u\"", "1", "0")), 0,
         {Refusal(kBadMessage, "field \\\"title\\\" is not a string")}, "", 0},
        {"no address", test::Frame(Message("\"t\"", "\"\"", "1", "0")), 0,
         {Refusal("no-address", "entry has no address")}, "", 0},
        {"nothing and no address, as from a browser's own page",
         test::Frame(Message("\"\"", "\"\"", "1", "0")), 0,
         {Refusal("no-address", "entry has no address")}, "", 0},
        {"an address that a NUL ends at once",
         test::Frame(Message("\"t\"", "\"\\u0000http://example.com/\"", "1", "0")), 0,
         {Refusal("no-address", "entry has no address")}, "", 0},
        {"a bad message, then a good one", test::Frame("nonsense") + test::Frame(kGood), 0,
         {Refusal(kBadMessage, "message is not JSON"), kOk}, kGoodLine, 0},
    };
    int codePageCases = 0;
    for (const auto &c : cases) {
        if (c.codePage && c.codePage != GetACP())
            continue;
        codePageCases += c.codePage != 0;
        SCOPED_TRACE(c.name);
        test::WriteBytes(database, "");
        HostRun run = Host(c.input);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.replies, run.replies);
        EXPECT_EQ(c.database, test::ReadBytes(database));
        EXPECT_EQ(0u, run.boxes) << "the host shows no message box";
    }
    EXPECT_EQ(1, codePageCases) << "code page " << GetACP();
}

// Half of a surrogate pair escaped alone, as Firefox's JSON has it for a title cut inside an
// emoji: the entry is written, byte for byte as the component writes the same title.
TEST_F(HostTest, LoneSurrogatesAreWrittenAsTheComponentWritesThem)
{
    const struct {
        const char *name;
        std::string escaped;
        std::wstring title;
        int replaced; // a half alone, or a pair that the code page lacks, is one character
    } cases[] = {
        {"a lone high", "cut \\ud83d", L"cut \xd83d", 1},
        {"a lone low", "\\uDE00 end", L"\xde00 end", 1},
        {"a high, then a character", "\\ud83dx", L"\xd83dx", 1},
        {"a high, then another escape", "\\ud83d\\u0041", L"\xd83d" L"A", 1},
        {"a high, then a pair", "\\ud83d\\ud83d\\ude00", L"\xd83d\xd83d\xde00", 2},
        {"a pair, then a low", "\\ud83d\\ude00\\ude00", L"\xd83d\xde00\xde00", 2},
        {"an escaped backslash, then u", "\\\\ud83d", L"\\ud83d", 0},
        {"the last high, alone", "\\uDBFF", L"\xdbff", 1},
        {"the first low, alone", "\\udc00", L"\xdc00", 1},
        {"a pair whose escapes end in f", "\\udbff\\udfff", L"\xdbff\xdfff", 1},
    };
    test::MessageBoxWatcher watcher;
    test::Component component;
    ISarver *sarver = component.CreateSarver();
    ASSERT_NE(nullptr, sarver);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(database, "");
        HostRun run = Host(test::Frame(Message("\"" + c.escaped + "\"", "\"u\"", "1", "0")));
        EXPECT_EQ(Texts{c.replaced ? R"({"ok":true,"replaced":)" + std::to_string(c.replaced) + "}"
                                   : std::string(kOk)},
                  run.replies);
        std::string fromHost = test::ReadBytes(database);
        EXPECT_NE("", fromHost);

        test::WriteBytes(database, "");
        test::Bstr title(c.title), url(L"u");
        EXPECT_EQ(S_OK, sarver->AddRoundList(title.get(), url.get(), 1, 0));
        EXPECT_EQ(test::ReadBytes(database), fromHost);
    }
    EXPECT_EQ(0u, sarver->Release());
    EXPECT_TRUE(watcher.boxes.empty());
}

// A title's characters as the patrol program shows their bytes, the same from the browsers'
// helper and from a script's call of the component: a character's other form goes as the form
// that code page 932 has, and the helper tells how many characters no byte writes as they are,
// while the script's call goes on as before. An address goes the same way, and the list's
// check finds it as it was written.
TEST_F(HostTest, EachCharacterGoesAsThePatrolProgramShowsIt)
{
    const struct {
        const char *name;
        std::string escaped; // as JSON and JScript both write it
        std::string bytes;
        int replaced;
        UINT codePage;
    } cases[] = {
        {"WAVE DASH", "10\\u6642\\u301c18\\u6642", "10\x8e\x9e\x81\x60" "18\x8e\x9e", 0, 932},
        {"FULLWIDTH TILDE, the code page's own", "\\uff5e", "\x81\x60", 0, 932},
        {"DOUBLE VERTICAL LINE", "\\u2016", "\x81\x61", 0, 932},
        {"MINUS SIGN", "\\u2212", "\x81\x7c", 0, 932},
        {"CENT SIGN", "\\u00a2", "\x81\x91", 0, 932},
        {"POUND SIGN", "\\u00a3", "\x81\x92", 0, 932},
        {"NOT SIGN", "\\u00ac", "\x81\xca", 0, 932},
        {"EM DASH", "\\u2014", "\x81\x5c", 0, 932},
        {"HORIZONTAL BAR, the code page's own", "\\u2015", "\x81\x5c", 0, 932},
        {"BROKEN BAR", "\\u00a6", "\xfa\x55", 0, 932},
        {"YEN SIGN", "\\u00a5100", "\\100", 0, 932},
        {"an EN DASH has no form here", "\\u6771\\u4eac \\u2013 \\u9031",
         "\x93\x8c\x8b\x9e ? \x8f" "T", 1, 932},
        // The code page's replacement stays as it is: one for each half of the emoji's pair.
        {"a heart, a bullet and an emoji", "\\u2665\\u2022\\ud83d\\ude00!", "\x3f\x3f\x3f\x3f!", 3, 932},
        {"an accent, written without it", "caf\\u00e9", "cafe", 1, 932},
        {"a trail byte 5C among others", "\\u4e88\\u5831", "\x97\x5c\x95\xf1", 0, 932},
        {"other code pages keep their conversion", "\\u301c \\u00a2", "? \xa2", 1, 1252},
        {"an EM DASH in code page 1252", "\\u2014", "\x97", 0, 1252},
    };
    ASSERT_EQ(0u, test::Regsvr32("/s"));
    int rows = 0;
    for (const auto &c : cases) {
        if (c.codePage != GetACP())
            continue;
        rows++;
        SCOPED_TRACE(c.name);
        const std::string line = c.bytes + "\thttp://example.jp/" + c.bytes + "\t1\t0\r\n";
        test::WriteBytes(database, "");
        HostRun run = Host(test::Frame(Message("\"" + c.escaped + "\"",
                                               "\"http://example.jp/" + c.escaped + "\"", "1",
                                               "0")));
        EXPECT_EQ(Texts{c.replaced ? R"({"ok":true,"replaced":)" +
                                         std::to_string(2 * c.replaced) + "}"
                                   : std::string(kOk)},
                  run.replies);
        EXPECT_EQ(line, test::ReadBytes(database)) << "from the helper";
        // The list's check finds the address by the bytes that it was written as.
        EXPECT_EQ(Texts{R"({"listed":true,"ok":true})"},
                  Host(test::Frame(R"({"query": "listed", "url": "http://example.jp/)" +
                                   c.escaped + "\"}"))
                      .replies);

        test::WriteBytes(database, "");
        test::WriteBytes(folder.Path("add.js"),
                         "new ActiveXObject(\"Zantro.Sarver\").AddRoundList(\"" + c.escaped +
                             "\", \"http://example.jp/" + c.escaped + "\", 1, 0);\r\n");
        test::RunResult script = test::Run("cscript.exe //nologo " + folder.Path("add.js"));
        EXPECT_EQ(0u, script.status);
        EXPECT_EQ("", script.output);
        EXPECT_EQ(std::vector<std::string>{}, script.boxes);
        EXPECT_EQ(line, test::ReadBytes(database)) << "from a script";
    }
    EXPECT_NE(0, rows) << "code page " << GetACP();
    EXPECT_EQ(0u, test::Regsvr32("/u /s"));
}

// A browser keeps the port open and waits for each reply before it sends more: a message is
// answered, and its entry written, while the host's input stays open.
TEST_F(HostTest, RepliesBeforeTheInputEnds)
{
    test::HostProcess host(test::InstallPath("zantro-host.exe"));
    std::string lines;
    for (int i = 1; i <= 2; i++) {
        SCOPED_TRACE(i);
        std::string url = "http://example.com/" + std::to_string(i);
        ASSERT_TRUE(host.Write(test::Frame(Message("\"t\"", "\"" + url + "\"", "1", "0"))));
        EXPECT_EQ(Texts{kOk}, test::Unframe(host.Receive(4 + strlen(kOk), 10000)));
        lines += "t\t" + url + "\t1\t0\r\n";
        EXPECT_EQ(lines, test::ReadBytes(database));
    }
}

// The status query: the release, and whether an entry could be appended now, found as an
// append finds it; nothing is written, not even the line end that an entry would add.
TEST_F(HostTest, StatusQuery)
{
    CreateDirectoryW((std::wstring(folder.path().begin(), folder.path().end()) + L"\\\u5de1\u56de")
                         .c_str(),
                     nullptr);
    const std::string japanese = folder.Path("\x8f\x84\x89\xf1\\SarveDB.dat");
    const std::string accented = folder.Path("caf\xe9\\SarveDB.dat");
    const std::string status = test::Frame(R"({"query": "status"})");
    const struct {
        const char *name;
        std::function<void()> make;
        std::string input;
        std::string reply;
        UINT codePage; // 0: any
    } cases[] = {
        {"the database can be appended to", [] {}, status,
         R"({"database":")" + JsonPath(database) + R"(","install":"user","ok":true,"source":"user","version":"0.3"})", 0},
        {"a database in a folder named in Japanese",
         [&] { test::WriteBytes(japanese, "kept"); test::StorePath(japanese); }, status,
         R"({"database":")" + JsonPath(folder.Path("\xe5\xb7\xa1\xe5\x9b\x9e\\SarveDB.dat")) +
             R"(","install":"user","ok":true,"source":"user","version":"0.3"})",
         932},
        {"a path with an accent: its ANSI bytes, as UTF-8", [&] { test::StorePath(accented); },
         status,
         R"({"code":"cannot-open","database":")" +
             JsonPath(folder.Path("caf\xc3\xa9\\SarveDB.dat")) +
             R"(","error":"failed to open SarveDB.dat","install":"user","ok":false,"source":"user","version":"0.3"})",
         1252},
        {"no settings record",
         [] { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro"); }, status,
         R"({"code":"no-settings","error":"failed to open registory","install":"user","ok":false,"version":"0.3"})",
         0},
        {"no database: the path it tried", [this] { test::StorePath(folder.Path("missing.dat")); },
         status,
         R"({"code":"cannot-open","database":")" + JsonPath(folder.Path("missing.dat")) +
             R"(","error":"failed to open SarveDB.dat","install":"user","ok":false,"source":"user","version":"0.3"})",
         0},
        {"no settings record: the machine's policy, expanded for the user",
         [&] {
             RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");
             SetMachineValue(L"Software\\Policies\\Pelorin\\zantro", L"SarveDB_Path",
                             REG_EXPAND_SZ, L"%ZANTRO_POLICY_DIR%\\SarveDB.dat");
         },
         status,
         R"({"database":")" + JsonPath(database) +
             R"(","install":"user","ok":true,"source":"policy","version":"0.3"})",
         0},
        {"the machine's install answers, its folder spelled otherwise",
         [] {
             std::string folder = test::InstallDir() + "\\.\\";
             SetMachineValue(L"Software\\Pelorin\\zantro", L"InstallFolder", REG_SZ,
                             std::wstring(folder.begin(), folder.end()));
         },
         status,
         R"({"database":")" + JsonPath(database) +
             R"(","install":"machine","ok":true,"source":"user","version":"0.3"})",
         0},
        {"another query", [] {}, test::Frame(R"({"query": "version"})"),
         Refusal("unknown-query", "unknown query"), 0},
        {"a query that is no string", [] {},
         test::Frame(R"({"query": 1, "title": "t", "url": "u", "sw": 1, "depth": 0})"),
         Refusal("unknown-query", "unknown query"), 0},
    };
    SetEnvironmentVariableW(L"ZANTRO_POLICY_DIR", std::wstring(folder.path().begin(),
                                                               folder.path().end()).c_str());
    for (const auto &c : cases) {
        if (c.codePage && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(c.name);
        test::NewDatabase(folder, "kept");
        RemoveMachineKeys();
        c.make();
        HostRun run = Host(c.input);
        EXPECT_EQ(0u, run.status);
        EXPECT_EQ(Texts{c.reply}, run.replies);
        EXPECT_EQ("kept", test::ReadBytes(database));
        EXPECT_EQ(0u, run.boxes);
    }

    RemoveMachineKeys();

    // The query closes the database again: an entry in the same run is written.
    test::NewDatabase(folder, "kept\r\n");
    HostRun run = Host(status + test::Frame(kGood));
    EXPECT_EQ(0u, run.status);
    EXPECT_EQ(2u, run.replies.size());
    EXPECT_EQ((Texts{R"({"database":")" + JsonPath(database) + R"(","install":"user","ok":true,"source":"user","version":"0.3"})",
                     kOk}),
              run.replies);
    EXPECT_EQ(std::string("kept\r\n") + kGoodLine, test::ReadBytes(database));
}

// The machine's policy for a user without a settings record: used only where it names a full
// path, with every variable defined, that the code page carries; otherwise nothing is written
// anywhere, and the status and the entry's reply say that the policy's path is the one refused.
TEST_F(HostTest, ThePolicyIsUsedOnlyWhereItNamesAFullPath)
{
    // Files that a path taken from where the host runs would name.
    const std::string here = folder.Path("cwd");
    CreateDirectoryA(here.c_str(), nullptr);
    CreateDirectoryA((here + "\\%NOSUCH%").c_str(), nullptr);
    const std::string relative[] = {here + "\\SarveDB.dat", here + "\\%NOSUCH%\\SarveDB.dat"};
    const std::wstring dir(folder.path().begin(), folder.path().end());
    auto multi = [](const std::wstring &text) { return text + std::wstring(1, L'\0'); };
    const struct {
        const char *name;
        DWORD type;
        std::wstring value;
        std::string code; // empty: written to the database
    } cases[] = {
        {"a full path, expanded", REG_EXPAND_SZ, L"%ZANTRO_POLICY_DIR%\\SarveDB.dat", ""},
        {"a full path as it stands", REG_SZ, dir + L"\\SarveDB.dat", ""},
        {"a drive's path with slashes", REG_SZ, dir + L"/SarveDB.dat", ""},
        {"a variable that is not set", REG_EXPAND_SZ, L"%NOSUCH%\\SarveDB.dat", "bad-settings"},
        {"a set variable, then one that is not", REG_EXPAND_SZ,
         L"%ZANTRO_POLICY_DIR%\\%NOSUCH%\\SarveDB.dat", "bad-settings"},
        {"a file name alone", REG_SZ, L"SarveDB.dat", "bad-settings"},
        {"a path from the folder above", REG_SZ, L"..\\cwd\\SarveDB.dat", "bad-settings"},
        {"a drive without its root", REG_SZ, L"C:SarveDB.dat", "bad-settings"},
        {"the root of no drive", REG_SZ, L"\\SarveDB.dat", "bad-settings"},
        {"a share without its name", REG_SZ, L"\\\\server\\", "bad-settings"},
        {"unexpanded text in a string", REG_SZ, L"%ZANTRO_POLICY_DIR%\\SarveDB.dat",
         "bad-settings"},
        {"a number", REG_DWORD, std::wstring(L"\x0001\x0000", 2), "bad-settings"},
        {"a list", REG_MULTI_SZ, multi(dir + L"\\SarveDB.dat"), "bad-settings"},
        {"outside the code page", REG_EXPAND_SZ, L"%ZANTRO_POLICY_DIR%\\\u0177.dat",
         "bad-settings"},
        {"too long", REG_EXPAND_SZ, L"%ZANTRO_POLICY_DIR%\\" + std::wstring(1100, L'x'),
         "bad-settings"},
        {"a full path to no file", REG_SZ, dir + L"\\missing.dat", "cannot-open"},
    };
    SetEnvironmentVariableW(L"ZANTRO_POLICY_DIR", dir.c_str());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::NewDatabase(folder, "kept\r\n");
        for (const std::string &file : relative)
            test::WriteBytes(file, "kept\r\n");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");
        RemoveMachineKeys();
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                                 L"Software\\Policies\\Pelorin\\zantro", 0,
                                                 nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                                 nullptr, &key, nullptr));
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, L"SarveDB_Path", 0, c.type, (const BYTE *)c.value.data(),
                                 (DWORD)(c.value.size() + (c.type == REG_DWORD ? 0 : 1)) *
                                     sizeof(wchar_t)));
        RegCloseKey(key);

        test::RunOptions options;
        options.directory = here.c_str();
        const std::string input = test::Frame(R"({"query": "status"})") + test::Frame(kGood);
        options.input = &input;
        Texts replies =
            test::Unframe(test::Run("\"" + test::InstallPath("zantro-host.exe") + "\"", options)
                              .output);
        ASSERT_EQ(2u, replies.size());
        if (c.code.empty()) {
            EXPECT_NE(std::string::npos, replies[0].find(R"("ok":true,"source":"policy")"))
                << replies[0];
            EXPECT_EQ(kOk, replies[1]);
            EXPECT_EQ(std::string("kept\r\n") + kGoodLine, test::ReadBytes(database));
        } else {
            for (const std::string &reply : replies) {
                EXPECT_NE(std::string::npos, reply.find(R"({"code":")" + c.code + "\""))
                    << reply;
                EXPECT_NE(std::string::npos, reply.find(R"("source":"policy")")) << reply;
            }
            EXPECT_EQ("kept\r\n", test::ReadBytes(database));
        }
        // Nothing is written where the host runs.
        for (const std::string &file : relative)
            EXPECT_EQ("kept\r\n", test::ReadBytes(file)) << file;
    }
    RemoveMachineKeys();
}

// The appender's own failures come back as its texts, with no message box.
TEST_F(HostTest, AppenderFailuresAreReplies)
{
    const std::string missing = folder.Path("missing.dat");
    const std::string big = test::OddFile("tiny/big.dat");
    const struct {
        const char *name;
        std::function<void()> make;
        std::string reply;
    } cases[] = {
        {"no settings key",
         [] { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro"); },
         Refusal("no-settings", "failed to open registory")},
        {"no database", [&] { test::StorePath(missing); },
         Refusal("cannot-open", "failed to open SarveDB.dat", JsonPath(missing))},
        {"a full disk", [] { test::StorePath("Z:\\dev\\full"); },
         Refusal("cannot-write", "failed to write SarveDB.dat", JsonPath("Z:\\dev\\full"))},
        {"a record without its value",
         [] {
             test::StorePath("unused");
             RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", "SarveDB_Path");
         },
         Refusal("bad-settings", "failed to query registory")},
        // A database of 4 GiB or more, which no 32-bit end can be found for (odd_files.sh).
        {"a database that cannot be ended", [&] { test::StorePath(big); },
         Refusal("cannot-seek", "failed to move file pointer to end of SarveDB.dat",
                 JsonPath(big))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a database that cannot be ended" && !test::Exists(big))
            continue; // a state that this machine cannot make
        c.make();
        HostRun run = Host(test::Frame(kGood) + test::Frame(kGood));
        EXPECT_EQ(0u, run.status);
        EXPECT_EQ((Texts{c.reply, c.reply}), run.replies);
        EXPECT_EQ(0u, run.boxes);
    }
}

// Which addresses the database lists: a whole field of any line, the list's own layout or the
// patrol program's. Each case asks the query, sends the entry (refused while listed, with the
// line that lists it), and sends it again with "again": true, which is always written.
TEST_F(HostTest, AnAddressListedIsNotAddedAgain)
{
    // A field that starts 4 bytes before the end of the host's first 256 KiB piece of input,
    // and a field longer than that piece before the address on the same line.
    const std::string filler(262140 - 2, 'x');
    const std::string longField(300000, 'y');
    // 40,000 lines of every kind of line end, over several pieces.
    std::string many;
    for (int i = 0; i < 10000; i++)
        many += "p\thttp://a/" + std::to_string(i) + "\t1\t0\r\nq\rr\n\thttp://a/x\t\r\n";
    // An entry whose address ends where the first 256 KiB piece of the reading ends, or a byte
    // before or after: the address and the byte before it go on into the next piece.
    const std::string longest = "http://example.com/" + std::string(200, 'p');
    // Pages of one site, each address of one length and differing from the next in a digit.
    std::string shop;
    for (int i = 0; i < 3000; i++)
        shop += "t\thttps://shop.example/item?id=" + std::to_string(10000 + 2 * i) +
                "&ref=p\t1\t0\r\n";
    auto endingAt = [&](size_t end) {
        return std::string(end - longest.size() - 4, 'x') + "\r\nT\t" + longest + "\t1\t0\r\n";
    };
    const struct {
        const char *name;
        std::string database;
        std::string url; // as JSON string contents
        DWORD line;      // 0: not listed
        UINT codePage;   // 0: any
        std::string written = ""; // the address as an entry's line holds it, when not url
    } cases[] = {
        {"an entry's address", "T\thttp://a/\t1\t0\r\n", "http://a/", 1, 0},
        {"a line that is only the address", "x\r\nhttp://a/\r\n", "http://a/", 2, 0},
        {"the last field, without a line end", "x\r\ny\thttp://a/", "http://a/", 2, 0},
        {"between TABs in another layout", "x\r\ny\r\n\thttp://a/\t\r\n", "http://a/", 3, 0},
        {"a CR alone ends the field", "t\thttp://a/\rmore", "http://a/", 1, 0},
        {"the first line of two that list it", "\r\nhttp://a/\r\nhttp://a/\r\n", "http://a/", 2, 0},
        {"the address asked, with a #fragment added", "t\thttp://a/\t1\t0\r\n",
         "http://a/#top", 1, 0},
        {"the address asked, with the fragment listed too", "http://a/#top\r\n",
         "http://a/#top", 1, 0},
        {"a TAB in the address, written as a blank", "t\thttp://a/ b\t1\t0\r\n",
         "http://a/\\tb", 1, 0, "http://a/ b"},
        {"across the first piece of the input", filler + "\r\nt\thttp://a/\t1\t0\r\n",
         "http://a/", 2, 0},
        {"after a field longer than a piece", longField + "\thttp://a/\r\n", "http://a/", 1, 0},
        {"one site's pages, the one asked last",
         shop + "t\thttps://shop.example/item?id=13001&ref=p\r\n",
         "https://shop.example/item?id=13001&ref=p", 3001, 0},
        {"one site's pages, the one asked not among them", shop,
         "https://shop.example/item?id=13001&ref=p", 0, 0},
        {"ending where the first piece ends", endingAt(262144), longest, 2, 0},
        {"ending a byte before the first piece ends", endingAt(262143), longest, 2, 0},
        {"ending a byte after the first piece ends", endingAt(262145), longest, 2, 0},
        {"a WAVE DASH, as code page 932 writes it", "t\thttp://example.jp/\x81\x60\t1\t0\r\n",
         "http://example.jp/\\u301c", 1, 932, "http://example.jp/\x81\x60"},
        {"a FULLWIDTH TILDE, for the line that a WAVE DASH wrote",
         "t\thttp://example.jp/\x81\x60\t1\t0\r\n", "http://example.jp/\\uff5e", 1, 932,
         "http://example.jp/\x81\x60"},
        {"code page 932", "t\thttp://example.jp/\x93\xfa\t1\t0\r\n",
         "http://example.jp/\\u65e5", 1, 932, "http://example.jp/\x93\xfa"},
        {"code page 1252", "t\thttp://example.fr/caf\xe9\t1\t0\r\n",
         "http://example.fr/caf\\u00e9", 1, 1252, "http://example.fr/caf\xe9"},
        {"an empty list", "", "http://a/", 0, 0},
        {"only the start of a listed address", "t\thttp://a/b\t1\t0\r\n", "http://a/", 0, 0},
        {"a listed address that is only a start", "t\thttp://a\t1\t0\r\n", "http://a/", 0, 0},
        {"inside a title", "see http://a/ here\thttp://b/\t1\t0\r\n", "http://a/", 0, 0},
        {"listed with a fragment, asked without", "http://a/#top\r\n", "http://a/", 0, 0},
        {"listed with another fragment", "http://a/#top\r\n", "http://a/#end", 0, 0},
        {"another case", "t\tHTTP://A/\t1\t0\r\n", "http://a/", 0, 0},
        {"a fragment alone, against empty fields", "\t\t\r\n\r\n", "#top", 0, 0},
        // An entry's layout lists only its address; any other layout every field.
        {"a title that reads as an address", "http://b/\thttp://t/x\t1\t0\r\n", "http://b/", 0, 0},
        {"the address beside such a title", "http://b/\thttp://t/x\t1\t0\r\n", "http://t/x", 1,
         0},
        {"a field after the numbers", "t\thttp://a/\t-1\t20\thttp://b/\r\n", "http://b/", 0, 0},
        {"the address of a line with more fields", "t\thttp://a/\t-1\t20\tx\r\n", "http://a/",
         1, 0},
        {"a first field, numbers that are not whole", "http://b/\tu\t1.5\t0\r\n", "http://b/",
         1, 0},
        {"a first field, three fields", "http://b/\tu\t1\r\n", "http://b/", 1, 0},
        {"a first field, an empty number", "http://b/\tu\t\t0\r\n", "http://b/", 1, 0},
        {"a first field, a sign alone", "http://b/\tu\t-\t0\r\n", "http://b/", 1, 0},
        // Each line end counts once.
        {"lines ended by CR", "x\ry\rt\thttp://a/\t1\t0\r", "http://a/", 3, 0},
        {"lines ended by LF", "x\ny\nt\thttp://a/\t1\t0\n", "http://a/", 3, 0},
        {"every kind of line end", "x\r\ny\rz\n\n\r\rt\thttp://a/\t1\t0", "http://a/", 7, 0},
        {"a CR LF across the first piece", std::string(262143, 'x') + "\r\nt\thttp://a/\t1\t0\r\n",
         "http://a/", 2, 0},
        {"a CR LF across the first piece, in a line read field by field",
         std::string(262144 - 13, 'x') + "\thttp://a/#q\r\nt\thttp://a/\t1\t0\r\n", "http://a/",
         2, 0},
        {"a title across the first piece", filler + "\r\nhttp://b/\thttp://a/\t1\t0\r\n",
         "http://b/", 0, 0},
        {"many lines before it", many + "t\thttp://a/\t1\t0\r\n", "http://a/", 40001, 0},
        {"only the start of a field, many lines on", many + "t\thttp://a/b\t1\t0\r\n",
         "http://a/", 0, 0},
    };
    for (const auto &c : cases) {
        if (c.codePage && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(c.name);
        const std::string url = "\"" + c.url + "\"";
        const std::string listed = c.line ? "true" : "false";
        test::WriteBytes(database, c.database);
        HostRun query = Host(test::Frame(R"({"query": "listed", "url": )" + url + "}"));
        EXPECT_EQ(Texts{R"({"listed":)" + listed + R"(,"ok":true})"}, query.replies);
        EXPECT_EQ(c.database, test::ReadBytes(database)) << "a query writes nothing";

        HostRun entry = Host(test::Frame(Message("\"t\"", url, "1", "0")));
        const std::string refused = R"({"code":"already-listed","error":"already listed in )"
                                    R"(SarveDB.dat","line":)" + std::to_string(c.line) +
                                    R"(,"ok":false})";
        EXPECT_EQ(Texts{c.line ? refused : kOk}, entry.replies);
        // The line that an entry adds.
        const std::string address = c.written.empty() ? c.url : c.written;
        const bool open = !c.database.empty() && c.database.back() != '\n';
        const std::string written =
            c.database + (open ? "\r\n" : "") + "t\t" + address + "\t1\t0\r\n";
        EXPECT_EQ(c.line ? c.database : written, test::ReadBytes(database));

        test::WriteBytes(database, c.database);
        HostRun again = Host(test::Frame(R"({"title": "t", "url": )" + url +
                                         R"(, "sw": 1, "depth": 0, "again": true})"));
        EXPECT_EQ(Texts{kOk}, again.replies);
        EXPECT_EQ(written, test::ReadBytes(database));
    }
}

// A window's tabs in one message: each entry answered as it would have been alone, those
// listed (also by an earlier entry of the batch) and those that cannot be written skipped,
// the rest written in their order under one open.
TEST_F(HostTest, BatchOfEntries)
{
    const std::string tooLong(1100, 'x');
    // An address that only starts a listed one, and one that only a title holds.
    const std::string listedBefore = "Listed\thttp://a/\t1\t0\r\nD\thttp://d/long\t1\t0\r\n"
                               "http://e/\thttp://x/\t1\t0\r\nno line end";
    test::WriteBytes(database, listedBefore);
    HostRun run = Host(test::Frame(
        R"({"entries": [)"
        R"({"title": "A", "url": "http://a/", "sw": 1, "depth": 0},)"
        R"({"title": "B", "url": "http://b/", "sw": 1, "depth": 0},)"
        R"({"title": "B again", "url": "http://b/", "sw": 1, "depth": 0},)"
        R"({"title": "B's part", "url": "http://b/#part", "sw": 1, "depth": 0},)"
        R"({"title": "no address", "url": "", "sw": 1, "depth": 0},)"
        R"({"title": ")" + tooLong + R"(", "url": "http://long/", "sw": 1, "depth": 0},)"
        R"({"title": "C", "url": "http://c/", "sw": 2, "depth": 3},)"
        R"({"title": "D", "url": "http://d/", "sw": 1, "depth": 0},)"
        R"({"title": "E", "url": "http://e/", "sw": 1, "depth": 0}]})"));
    const std::string listed = R"({"code":"already-listed","error":"already listed in )"
                               R"(SarveDB.dat","line":)";
    EXPECT_EQ(Texts{R"({"ok":true,"results":[)" + listed + R"(1,"ok":false},{"ok":true},)" +
                    listed + R"(5,"ok":false},)" + listed + R"(5,"ok":false},)" +
                    Refusal("no-address", "entry has no address") + "," +
                    Refusal("too-long", "entry too long for SarveDB.dat") +
                    R"(,{"ok":true},{"ok":true},{"ok":true}]})"},
              run.replies);
    EXPECT_EQ(listedBefore + "\r\nB\thttp://b/\t1\t0\r\nC\thttp://c/\t2\t3\r\n"
              "D\thttp://d/\t1\t0\r\nE\thttp://e/\t1\t0\r\n",
              test::ReadBytes(database));

    const struct {
        const char *name;
        std::string message;
        std::string reply;
    } refusals[] = {
        {"no array", R"({"entries": {"title": "t"}})",
         Refusal(kBadMessage, "field \\\"entries\\\" is not an array")},
        {"an entry that is no object", R"({"entries": [{"title": "t", "url": "u", "sw": 1,)"
                                       R"( "depth": 0}, 5]})",
         Refusal(kBadMessage, "entry 2 is not a JSON object")},
        {"an entry without a field", R"({"entries": [{"title": "t", "url": "u", "sw": 1}]})",
         Refusal(kBadMessage, "entry 1: field \\\"depth\\\" is missing")},
        {"again that is no boolean", R"({"title": "t", "url": "u", "sw": 1, "depth": 0,)"
                                     R"( "again": 1})",
         Refusal(kBadMessage, "field \\\"again\\\" is not true or false")},
        {"an address that is no string", R"({"query": "listed", "url": 5})",
         Refusal(kBadMessage, "field \\\"url\\\" is not a string")},
        {"no address to look for", R"({"query": "listed", "url": ""})",
         Refusal("no-address", "entry has no address")},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(database, "kept\r\n");
        EXPECT_EQ(Texts{c.reply}, Host(test::Frame(c.message)).replies);
        EXPECT_EQ("kept\r\n", test::ReadBytes(database)) << "nothing written";
    }

    // A failure at the database writes none of the batch.
    const std::string two = test::Frame(
        R"({"entries": [{"title": "t", "url": "u", "sw": 1, "depth": 0},)"
        R"({"title": "A title longer than the ten bytes left", "url": "v", "sw": 1,)"
        R"( "depth": 0}]})");
    test::StorePath(folder.Path("missing.dat"));
    EXPECT_EQ(Texts{Refusal("cannot-open", "failed to open SarveDB.dat",
                            JsonPath(folder.Path("missing.dat")))},
              Host(two).replies);
    EXPECT_EQ(Texts{Refusal("cannot-open", "failed to open SarveDB.dat",
                            JsonPath(folder.Path("missing.dat")))},
              Host(test::Frame(R"({"query": "listed", "url": "u"})")).replies);
    // A device is read no further than the size it has.
    test::StorePath("Z:\\dev\\zero");
    EXPECT_EQ(Texts{R"({"listed":false,"ok":true})"},
              Host(test::Frame(R"({"query": "listed", "url": "u"})")).replies);
    const std::string tiny = test::OddFile("tiny\\SarveDB.dat");
    if (!test::Exists(tiny))
        GTEST_SKIP() << "no small file system could be mounted here";
    std::string before = test::ReadBytes(tiny);
    test::StorePath(tiny);
    EXPECT_EQ(Texts{Refusal("cannot-write", "failed to write SarveDB.dat", JsonPath(tiny))},
              Host(two).replies);
    EXPECT_EQ(before, test::ReadBytes(tiny)) << "not the first entry either";
}

// A window's addresses asked at once: an answer for each, in their order, from one reading.
TEST_F(HostTest, ListedAddressesOfAWindow)
{
    test::WriteBytes(database, "http://t/\thttp://a/\t1\t0\r\nx\rhttp://b/\r\n");
    const struct {
        const char *name, *message, *reply;
    } cases[] = {
        {"each in its order",
         R"({"query": "listed", "urls": ["http://t/", "http://a/", "", "http://b/", )"
         R"("http://a/"]})",
         R"({"listed":[false,true,false,true,true],"ok":true})"},
        {"none", R"({"query": "listed", "urls": []})", R"({"listed":[],"ok":true})"},
        {"no list", R"({"query": "listed", "urls": "http://a/"})",
         R"({"code":"bad-message","error":"field \"urls\" is not an array","ok":false})"},
        {"an address that is no string", R"({"query": "listed", "urls": ["http://a/", 1]})",
         R"({"code":"bad-message","error":"address 2: field \"url\" is not a string","ok":false})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts{c.reply}, Host(test::Frame(c.message)).replies);
    }
}

// A list that cannot be read is never told as one that does not list the address: the query
// fails, and an entry is appended unchecked with "checked": false.
TEST_F(HostTest, AListThatCannotBeReadIsToldSo)
{
    const char kUnreadable[] = "..\\tests\\unreadable_host.exe";
    test::WriteBytes(database, "T\thttp://a/\t1\t0\r\n");
    const std::string failure =
        Refusal("cannot-read", "failed to read SarveDB.dat", JsonPath(database));
    EXPECT_EQ(Texts{failure},
              Host(test::Frame(R"({"query": "listed", "url": "http://a/"})"), kUnreadable).replies);
    EXPECT_EQ(Texts{failure},
              Host(test::Frame(R"({"query": "listed", "urls": ["http://a/"]})"), kUnreadable)
                  .replies);
    EXPECT_EQ(Texts{R"({"checked":false,"ok":true})"},
              Host(test::Frame(Message("\"t\"", "\"http://a/\"", "1", "0")), kUnreadable).replies);
    EXPECT_EQ(Texts{R"({"checked":false,"ok":true,"results":[{"ok":true}]})"},
              Host(test::Frame(R"({"entries": [{"title": "u", "url": "http://a/", "sw": 1, )"
                               R"("depth": 0}]})"),
                   kUnreadable).replies);
    EXPECT_EQ("T\thttp://a/\t1\t0\r\nt\thttp://a/\t1\t0\r\nu\thttp://a/\t1\t0\r\n",
              test::ReadBytes(database));
    // "again" asks for no check, and is told none.
    EXPECT_EQ(Texts{kOk}, Host(test::Frame(R"({"title": "v", "url": "http://a/", "sw": 1, )"
                                           R"("depth": 0, "again": true})"),
                               kUnreadable)
                              .replies);
}

} // namespace
