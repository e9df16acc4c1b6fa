// The browsers' own way to the host on Windows, from what a silent install wrote, in install
// folders named as users' profile folders are: Chrome and Edge find the manifest under HKCU
// and then HKLM, the 32-bit view before the 64-bit one (HKCU not at all where a policy hides
// helpers registered for one user), and start the host through the command interpreter,
// "%COMSPEC% /d /s /c ""PATH" chrome-extension://ID/ --parent-window=0" < IN > OUT", IN and
// OUT being named pipes, in the host's folder; Firefox finds it the same way and starts it
// directly with the manifest's path and the add-on's ID. Then a status query and an entry go
// through, as a browser sends them. The installer's plug-in tells which browsers a policy
// keeps from the helper.
#include "support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

const char kChromiumId[] = "lmhbajhklokbakkhnnoekhahknpjopka";
const char kGeckoId[] = "zantro@pelorin.example";
const char kSettingsKey[] = "Software\\Pelorin\\zantro";

struct Browser {
    const char *name;
    const char *hostKey;  // under HKCU and HKLM
    const char *policies; // under HKLM and HKCU; null where there is no such policy
};
const Browser kChrome = {"Chrome",
                         "Software\\Google\\Chrome\\NativeMessagingHosts\\com.pelorin.zantro",
                         "Software\\Policies\\Google\\Chrome"};
const Browser kEdge = {"Edge",
                       "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.pelorin.zantro",
                       "Software\\Policies\\Microsoft\\Edge"};
const Browser kFirefox = {"Firefox", "Software\\Mozilla\\NativeMessagingHosts\\com.pelorin.zantro",
                          nullptr};

// A handle closed when the holder goes.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    HANDLE *put() { return &handle_; }
    void reset()
    {
        this->~Handle();
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// Whether a policy hides helpers registered for one user from the browser: the computer's
// value wins over the user's.
bool UserLevelHidden(const Browser &browser)
{
    if (!browser.policies)
        return false;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        std::string data =
            test::ValueOf(root, browser.policies, "NativeMessagingUserLevelHosts");
        if (data != "<missing>")
            return data.size() == 4 && *(const DWORD *)data.data() == 0;
    }
    return false;
}

// The manifest's path as the browser finds it, or "" when it finds none.
std::string FindManifest(const Browser &browser)
{
    const bool userLevel = !UserLevelHidden(browser);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (root == HKEY_CURRENT_USER && !userLevel)
            continue;
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY key;
            if (RegOpenKeyExA(root, browser.hostKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
                continue;
            char path[MAX_PATH * 2];
            DWORD size = sizeof(path), type = 0;
            LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, (BYTE *)path, &size);
            RegCloseKey(key);
            if (status == ERROR_SUCCESS && type == REG_SZ)
                return path;
        }
    }
    return "";
}

struct Exchange {
    std::string failure; // empty when the host was started and the bytes went through
    Texts replies;
};

// Waits for an overlapped operation within the time; gives whether it finished.
bool Finish(HANDLE handle, OVERLAPPED *overlapped, BOOL started, DWORD *count, DWORD milliseconds)
{
    if (!started && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_PIPE_CONNECTED)
        return false;
    if (!started && GetLastError() == ERROR_PIPE_CONNECTED)
        return true;
    if (WaitForSingleObject(overlapped->hEvent, milliseconds) != WAIT_OBJECT_0) {
        CancelIo(handle);
        return false;
    }
    DWORD done = 0;
    bool whole = GetOverlappedResult(handle, overlapped, &done, FALSE);
    if (count)
        *count = done;
    return whole;
}

// Reads frames from the host's output until count have come, it ends, or the time is over.
Texts ReadFrames(HANDLE output, size_t count, bool overlappedPipe)
{
    std::string bytes;
    DWORD start = GetTickCount();
    Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    while (test::Unframe(bytes).size() < count && GetTickCount() - start < 10000) {
        char piece[4096];
        DWORD read = 0;
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        BOOL done =
            ReadFile(output, piece, sizeof(piece), &read, overlappedPipe ? &overlapped : nullptr);
        if (overlappedPipe && !done && !Finish(output, &overlapped, FALSE, &read, 10000))
            break;
        if (!overlappedPipe && !done)
            break;
        if (!read)
            break;
        bytes.append(piece, read);
    }
    return test::Unframe(bytes);
}

// Starts the host as the browser does, sends the frames, and gives the replies that came.
Exchange Talk(const Browser &browser, const std::string &frames, size_t replies)
{
    Exchange exchange;
    const std::string manifestPath = FindManifest(browser);
    if (manifestPath.empty()) {
        exchange.failure = "Specified native messaging host not found.";
        return exchange;
    }
    json manifest = json::parse(test::ReadBytes(manifestPath), nullptr, false);
    if (manifest.is_discarded() || !manifest["path"].is_string()) {
        exchange.failure = "Invalid native messaging host manifest.";
        return exchange;
    }
    const bool chromium = browser.policies != nullptr;
    const std::string caller =
        chromium ? std::string("chrome-extension://") + kChromiumId + "/" : kGeckoId;
    const json &allowed = manifest[chromium ? "allowed_origins" : "allowed_extensions"];
    if (std::find(allowed.begin(), allowed.end(), caller) == allowed.end()) {
        exchange.failure = "Access to the specified native messaging host is forbidden.";
        return exchange;
    }
    // A relative path is taken from the manifest's folder.
    std::string path = manifest["path"].get<std::string>();
    std::string manifestFolder = manifestPath.substr(0, manifestPath.rfind('\\'));
    if (path.size() < 2 || path[1] != ':')
        path = manifestFolder + "\\" + path;
    std::string folder = path.substr(0, path.rfind('\\'));

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    Handle input, output, childInput, childOutput;
    std::string command;
    if (chromium) {
        static int serial;
        char suffix[32];
        wsprintfA(suffix, "%lu%d", GetCurrentProcessId(), ++serial);
        const std::string in = std::string("\\\\.\\pipe\\chrome.nativeMessaging.in.") + suffix;
        const std::string out = std::string("\\\\.\\pipe\\chrome.nativeMessaging.out.") + suffix;
        *input.put() = CreateNamedPipeA(in.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_BYTE, 1, 65536, 65536, 5000, nullptr);
        *output.put() = CreateNamedPipeA(out.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE, 1, 65536, 65536, 5000, nullptr);
        char comspec[MAX_PATH];
        if (!GetEnvironmentVariableA("COMSPEC", comspec, sizeof(comspec)))
            lstrcpyA(comspec, "C:\\windows\\system32\\cmd.exe");
        command = std::string(comspec) + " /d /s /c \"\"" + path + "\" " + caller +
                  " --parent-window=0\" < " + in + " > " + out;
    } else {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        CreatePipe(childInput.put(), input.put(), &inherit, 0);
        CreatePipe(output.put(), childOutput.put(), &inherit, 0);
        SetHandleInformation(input.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput.get();
        startup.hStdOutput = childOutput.get();
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        command = "\"" + path + "\" \"" + manifestPath + "\" " + caller;
    }
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, !chromium, CREATE_NO_WINDOW,
                        nullptr, folder.c_str(), &startup, &process)) {
        exchange.failure = "Failed to start native messaging host.";
        return exchange;
    }
    Handle processHandle(process.hProcess), thread(process.hThread);
    childInput.reset();
    childOutput.reset();

    Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (chromium) {
        for (HANDLE pipe : {input.get(), output.get()}) {
            OVERLAPPED overlapped = {};
            overlapped.hEvent = event.get();
            ResetEvent(event.get());
            if (!Finish(pipe, &overlapped, ConnectNamedPipe(pipe, &overlapped), nullptr, 10000)) {
                exchange.failure = "the host's pipes were not opened within 10 seconds";
                TerminateProcess(process.hProcess, 1);
                return exchange;
            }
        }
    }
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    ResetEvent(event.get());
    DWORD written = 0;
    BOOL done = WriteFile(input.get(), frames.data(), (DWORD)frames.size(), &written,
                          chromium ? &overlapped : nullptr);
    if (chromium ? !Finish(input.get(), &overlapped, done, &written, 10000) : !done) {
        exchange.failure = "the messages could not be written";
        TerminateProcess(process.hProcess, 1);
        return exchange;
    }
    exchange.replies = ReadFrames(output.get(), replies, chromium);
    input.reset();
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        exchange.failure = "the host did not end within 10 seconds of its input's end";
        TerminateProcess(process.hProcess, 1);
    }
    return exchange;
}

// A Windows path as a JSON string's contents.
std::string JsonPath(std::string path)
{
    for (size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, 1, '\\');
    return path;
}

// The status reply of a host that can append to the database: which install answered, and
// where the database's path came from.
std::string Status(const std::string &database, const char *install, const char *source)
{
    return R"({"database":")" + JsonPath(database) + R"(","install":")" + install +
           R"(","ok":true,"source":")" + source + R"(","version":")" ZANTRO_VERSION R"("})";
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearRegistrations(); }
    void TearDown() override
    {
        for (const char *policies : {kChrome.policies, kEdge.policies})
            for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
                RegDeleteKeyValueA(root, policies, "NativeMessagingUserLevelHosts");
        RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    }

    test::ScratchFolder data, place;
};

// Each browser starts the installed host in folders named as profiles are, and an entry and
// a status query go through.
TEST_F(LauncherTest, EachBrowserStartsTheInstalledHost)
{
    const struct {
        const char *name;
        std::string folder;
        UINT codePage; // 0: any
    } cases[] = {
        {"a blank", "Taro Yamada", 0},
        {"an apostrophe", "O'Brien", 0},
        {"an ampersand", "R&D", 0},
        {"a caret", "a^b", 0},
        {"a percent sign", "100%", 0},
        {"two percent signs", "50% of 80%", 0},
        {"an exclamation mark", "Hi!", 0},
        {"parentheses", "Tools (x86)", 0},
        {"kanji and kana whose second bytes are backslashes", "\x95\x5c\x83\x5c", 932},
        {"all of them", "O'Brien & Co (100%! a^b) \x95\x5c\x83\x5c", 932},
    };
    for (const auto &c : cases) {
        if (c.codePage && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(c.name);
        const std::string profile = place.Path(c.folder);
        ASSERT_TRUE(CreateDirectoryA(profile.c_str(), nullptr));
        const std::string folder = profile + "\\zantro";
        const std::string database = data.Path("SarveDB.dat");
        test::WriteBytes(database, "");
        ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));
        std::string lines;
        for (const Browser *browser : {&kChrome, &kEdge, &kFirefox}) {
            SCOPED_TRACE(browser->name);
            const std::string url = std::string("http://example.com/") + browser->name;
            Exchange exchange = Talk(*browser,
                                     test::Frame(R"({"query": "status"})") +
                                         test::Frame(R"({"title": "t", "url": ")" + url +
                                                     R"(", "sw": 1, "depth": 0})"),
                                     2);
            EXPECT_EQ("", exchange.failure);
            EXPECT_EQ((Texts{Status(database, "user", "user"), R"({"ok":true})"}),
                      exchange.replies);
            lines += "t\t" + url + "\t1\t0\r\n";
            EXPECT_EQ(lines, test::ReadBytes(database));
        }
        EXPECT_EQ(0u, test::RunUninstaller(folder));
    }
}

// A policy that hides helpers registered for one user: that browser finds no host, and the
// installer's plug-in names it for the finish page.
TEST_F(LauncherTest, PolicyHidesTheUserLevelHost)
{
    const std::string folder = place.Path("zantro");
    const std::string database = data.Path("SarveDB.dat");
    test::WriteBytes(database, "");
    ASSERT_EQ(0u, test::RunInstaller("/DB=" + database + " /D=" + folder));

    HMODULE plugin =
        LoadLibraryA(test::WindowsPath(ZANTRO_BUILD_TREE "/nsis-plugins/plugin.dll").c_str());
    ASSERT_NE(nullptr, plugin) << GetLastError();
    struct StackItem {
        StackItem *next;
        wchar_t text[1024];
    };
    using Plugin = void(__cdecl *)(HWND, int, wchar_t *, StackItem **, void *);
    auto lines = (Plugin)GetProcAddress(plugin, "FinishLines");
    ASSERT_NE(nullptr, lines);
    // The browsers that the finish page says a policy hides zantro's helper from, as the
    // installer's script calls the plug-in: no store's ID (two empty texts), then Chrome's
    // line, Edge's, whether one line says both, whether the extension folder is shown.
    auto named = [&] {
        StackItem *stack = nullptr;
        for (int i = 0; i < 2; ++i) {
            auto *item = (StackItem *)GlobalAlloc(GPTR, sizeof(StackItem));
            item->next = stack;
            stack = item;
        }
        lines(nullptr, 1024, nullptr, &stack, nullptr);
        std::vector<std::wstring> popped;
        while (stack) {
            popped.push_back(stack->text);
            StackItem *next = stack->next;
            GlobalFree(stack);
            stack = next;
        }
        if (popped.size() != 4)
            return std::string("<") + std::to_string(popped.size()) + " texts>";
        std::string hidden;
        if (popped[0] == L"2")
            hidden = "Chrome";
        if (popped[1] == L"2")
            hidden += hidden.empty() ? "Edge" : ", Edge";
        return hidden;
    };

    auto set = [](HKEY root, const char *policies, DWORD value) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, policies, 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &key, nullptr));
        RegSetValueExA(key, "NativeMessagingUserLevelHosts", 0, REG_DWORD, (const BYTE *)&value,
                       sizeof(value));
        RegCloseKey(key);
    };
    const struct {
        const char *name;
        std::function<void()> make;
        std::string named;
        bool chrome, edge; // whether each finds the host; Firefox always does
    } cases[] = {
        {"no policy", [] {}, "", true, true},
        {"allowed in so many words", [&] { set(HKEY_CURRENT_USER, kChrome.policies, 1); }, "",
         true, true},
        {"Chrome's, for the user", [&] { set(HKEY_CURRENT_USER, kChrome.policies, 0); }, "Chrome",
         false, true},
        {"Edge's, for the computer", [&] { set(HKEY_LOCAL_MACHINE, kEdge.policies, 0); }, "Edge",
         true, false},
        {"both", [&] {
             set(HKEY_LOCAL_MACHINE, kChrome.policies, 0);
             set(HKEY_CURRENT_USER, kEdge.policies, 0);
         }, "Chrome, Edge", false, false},
        {"the computer's allows what the user's would hide", [&] {
             set(HKEY_LOCAL_MACHINE, kChrome.policies, 1);
             set(HKEY_CURRENT_USER, kChrome.policies, 0);
         }, "", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        test::StorePath(database);
        c.make();
        EXPECT_EQ(c.named, named());
        for (const auto &[browser, finds] :
             {std::pair{&kChrome, c.chrome}, {&kEdge, c.edge}, {&kFirefox, true}}) {
            Exchange exchange = Talk(*browser, test::Frame(R"({"query": "status"})"), 1);
            EXPECT_EQ(finds ? "" : "Specified native messaging host not found.", exchange.failure)
                << browser->name;
            EXPECT_EQ(finds ? 1u : 0u, exchange.replies.size()) << browser->name;
        }
    }
    FreeLibrary(plugin);
    EXPECT_EQ(0u, test::RunUninstaller(folder));
}

// The machine's package, installed as an administrator's deployment installs it: every browser
// finds its helper under HKLM and writes to the list that the machine's policy names, for a
// user with no key of zantro's own, also where a policy hides helpers registered for one user.
// With a user's own install beside it, Chrome and Edge take the user's registration first
// (unless a policy hides it), Firefox always; the status says which answered, and where the
// database's path came from.
TEST_F(LauncherTest, TheMachinesPackageServesEveryBrowser)
{
    const std::string package =
        test::WindowsPath(ZANTRO_BUILD_TREE "/zantro-" ZANTRO_VERSION "-x64.msi");
    if (GetEnvironmentVariableA("ProgramW6432", nullptr, 0) == 0)
        GTEST_SKIP() << "the package is for 64-bit Windows";
    const std::string machineList = data.Path("machine.dat"), userList = data.Path("user.dat");
    test::WriteBytes(machineList, "");
    test::WriteBytes(userList, "");
    ASSERT_EQ(0u, test::Run("msiexec.exe /i " + package + " /qn SARVEDB=" + machineList).status);
    const std::string folder = place.Path("zantro");
    auto hide = [](bool hidden) {
        for (const char *policies : {kChrome.policies, kEdge.policies}) {
            HKEY key;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, policies, 0, nullptr, 0,
                                                     KEY_WRITE, nullptr, &key, nullptr));
            DWORD value = hidden ? 0 : 1;
            RegSetValueExA(key, "NativeMessagingUserLevelHosts", 0, REG_DWORD,
                           (const BYTE *)&value, sizeof(value));
            RegCloseKey(key);
        }
    };
    const struct {
        const char *name;
        bool userInstall, hidden;
        const char *chromium, *firefox; // the install that answers each
    } cases[] = {
        {"the machine's alone", false, false, "machine", "machine"},
        {"the machine's alone, helpers for one user hidden", false, true, "machine", "machine"},
        {"the user's beside it", true, false, "user", "user"},
        {"the user's beside it, hidden", true, true, "machine", "user"},
    };
    std::string machineLines, userLines;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.userInstall && !test::Exists(folder + "\\uninstall.exe"))
            ASSERT_EQ(0u, test::RunInstaller("/DB=" + userList + " /D=" + folder));
        hide(c.hidden);
        for (const Browser *browser : {&kChrome, &kEdge, &kFirefox}) {
            SCOPED_TRACE(browser->name);
            const char *install = browser == &kFirefox ? c.firefox : c.chromium;
            // The user's own settings record, where the user's install wrote one, wins over the
            // policy whichever helper answers.
            const std::string &list = c.userInstall ? userList : machineList;
            const std::string url = std::string("http://example.com/") + c.name;
            Exchange exchange = Talk(*browser,
                                     test::Frame(R"({"query": "status"})") +
                                         test::Frame(R"({"title": "t", "url": ")" + url +
                                                     R"(", "sw": 1, "depth": 0, "again": true})"),
                                     2);
            EXPECT_EQ("", exchange.failure);
            EXPECT_EQ((Texts{Status(list, install, c.userInstall ? "user" : "policy"),
                             R"({"ok":true})"}),
                      exchange.replies);
            (c.userInstall ? userLines : machineLines) += "t\t" + url + "\t1\t0\r\n";
        }
        EXPECT_EQ(machineLines, test::ReadBytes(machineList));
        EXPECT_EQ(userLines, test::ReadBytes(userList));
    }
    EXPECT_EQ(0u, test::RunUninstaller(folder));
    EXPECT_EQ(0u, test::Run("msiexec.exe /x " + package + " /qn").status);
}

} // namespace
