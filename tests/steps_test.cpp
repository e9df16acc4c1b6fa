// The installer's steps and the lists they make, run on Wine's own files and registry: each
// step undone wherever a list stops, the steps that meet a file in use, a read-only file, a
// folder that is a file or a key that cannot be written, and the install's and the uninstall's
// lists, stopped at each of their places and run to their end.
#include "support.h"

#include "../installer/folders.h"
#include "../installer/keys.h"
#include "../installer/options.h"
#include "../installer/plan.h"
#include "../installer/run.h"
#include "../installer/search.h"
#include "../installer/steps.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The StepsTest fixture keeps its registry keys below this one key of HKEY_CURRENT_USER, so
// deleting it clears them in one go and Now() can report them from a single root.
const char kTestKey[] = "Software\\zantro-steps-test";

// Converts by the process's ANSI code page, as the A functions do. No character of that code page
// needs more wide characters than it has bytes, so a buffer of text.size() is large enough and the
// resize cuts it to the length really written: a double-byte character fills two bytes but one
// wide character. Empty text makes the call return 0, which leaves an empty string.
std::wstring Wide(const std::string &text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), &wide[0],
                                    (int)wide.size()));
    return wide;
}

// Every file and folder below `folder`: its path, whether it is read-only, its bytes.
void Files(const std::string &folder, const std::string &name, std::vector<std::string> *lines)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    // A missing folder adds no lines, just as an empty one does, so a caller that expects nothing
    // below a folder need not create it first.
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string entry = data.cFileName;
        if (entry == "." || entry == "..")
            continue;
        // Two paths run side by side through the recursion: `at` is opened on disk, while `shown`
        // starts from the caller's `name`, so the lines do not depend on where the scratch folder
        // happens to lie.
        std::string at = folder + "\\" + entry, shown = name + "\\" + entry;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines->push_back(shown + "\\");
            Files(at, shown, lines);
        } else {
            // The seeded locked.txt gives "\locked.txt (read-only) 6:locked". The size counts the
            // whole file but the text stops after 40 bytes, which keeps failure messages short for
            // the build's large files; two contents of the same size that differ only later give
            // the same line.
            lines->push_back(shown + ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                                          ? " (read-only) "
                                          : " ") +
                             std::to_string(test::ReadBytes(at).size()) + ":" +
                             test::ReadBytes(at).substr(0, 40));
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// What a list may change: the files below the folder, and the keys named, each line led by
// its key.
std::vector<std::string> State(const std::string &folder, const std::vector<std::string> &keys)
{
    std::vector<std::string> lines;
    Files(folder, "", &lines);
    // Windows promises no order for a folder's entries, and a file moved away and back may be
    // listed elsewhere, so the lines are sorted before two states are compared.
    std::sort(lines.begin(), lines.end());
    for (const std::string &key : keys) {
        // Records the key itself apart from its contents, so the comparison does not depend on
        // what Tree gives for a key that holds nothing.
        if (test::KeyExists(HKEY_CURRENT_USER, key))
            lines.push_back(key + " (there)");
        for (const std::string &line : test::Tree(HKEY_CURRENT_USER, key))
            lines.push_back(key + ":" + line);
    }
    // Component registrations are added whatever keys the caller named, so a list that leaves one
    // behind fails the comparison in both fixtures.
    for (const std::string &line : test::RegistrationEntries(HKEY_CURRENT_USER))
        lines.push_back("classes:" + line);
    return lines;
}

// Searches for the mark in the names of files moved aside. It looks through whole state lines, so
// the mark would also be found in a file's first bytes or in a registry line.
bool Asides(const std::vector<std::string> &state)
{
    return std::any_of(state.begin(), state.end(), [](const std::string &line) {
        return line.find(".~zantro") != std::string::npos;
    });
}

void DeleteKey(const char *key)
{
    // RegDeleteKeyA refuses a key that still has subkeys, so the tree below goes first. Both
    // results are ignored because a key that is already missing is the state wanted here.
    RegDeleteTreeA(HKEY_CURRENT_USER, key);
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

void SetString(const std::string &key, const char *name, const std::string &value)
{
    HKEY opened;
    // Creates the missing parents along the path too. A failed ASSERT returns from this helper
    // alone, so the calling test goes on with the failure recorded.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &opened, nullptr));
    // The size includes the terminating zero, so "before" is stored as 7 bytes. The tests compare
    // the raw bytes, which is why they append '\0' to the text they expect.
    RegSetValueExA(opened, name, 0, REG_SZ, (const BYTE *)value.c_str(),
                   (DWORD)value.size() + 1);
    RegCloseKey(opened);
}

// Sets a key's access for everyone by its SDDL form; false when it could not.
bool Protect(const char *key, const char *sddl)
{
    HKEY opened;
    // Asks for WRITE_DAC alone. A key's owner is granted that right even when the access list
    // denies everything, which is how a locked key can be opened again to unlock it.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, WRITE_DAC, &opened) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The && keeps RegSetKeySecurity from being called with no descriptor when the text does not
    // parse. The descriptor is allocated by the conversion and freed below; LocalFree accepts
    // null.
    bool set = ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                    &descriptor, nullptr) &&
               RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor) ==
                   ERROR_SUCCESS;
    LocalFree(descriptor);
    RegCloseKey(opened);
    return set;
}

class StepsTest : public testing::Test {
protected:
    void SetUp() override
    {
        DeleteKey(kTestKey);
        folder_ = scratch_.Path("folder");
        source_ = scratch_.Path("source");
        CreateDirectoryA(folder_.c_str(), nullptr);
        CreateDirectoryA(source_.c_str(), nullptr);
        CreateDirectoryA((folder_ + "\\kept").c_str(), nullptr);
        test::WriteBytes(source_ + "\\new.txt", "new");
        test::WriteBytes(folder_ + "\\old.txt", "old");
        test::WriteBytes(folder_ + "\\locked.txt", "locked");
        SetFileAttributesA((folder_ + "\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        test::WriteBytes(folder_ + "\\gone.txt", "gone");
        SetFileAttributesA((folder_ + "\\gone.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetString(std::string(kTestKey) + "\\existing", "v", "before");
        SetString(std::string(kTestKey) + "\\remove\\sub", "w", "removed");
        HKEY empty;
        RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kTestKey) + "\\empty").c_str(), 0,
                        nullptr, 0, KEY_WRITE, nullptr, &empty, nullptr);
        RegCloseKey(empty);
        steps_ = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
    }
    void TearDown() override
    {
        for (const char *name : {"locked.txt", "gone.txt"})
            SetFileAttributesA((folder_ + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteKey(kTestKey);
    }
    std::wstring F(const std::string &name) const { return Wide(folder_ + "\\" + name); }
    std::wstring S(const std::string &name) const { return Wide(source_ + "\\" + name); }
    std::wstring K(const std::string &name) const { return Wide(std::string(kTestKey) + "\\" + name); }
    std::vector<std::string> Now() const { return State(folder_, {kTestKey}); }

    // One of each kind of step that needs no component.
    void AddEveryKind()
    {
        steps_->Add(plugin::Step::kMakeFolder, F("made").c_str());
        steps_->Add(plugin::Step::kMakeFolder, F("made\\deeper").c_str());
        steps_->Add(plugin::Step::kPutFile, F("made\\deeper\\new.txt").c_str(), S("new.txt").c_str());
        steps_->Add(plugin::Step::kPutFile, F("old.txt").c_str(), S("new.txt").c_str());
        steps_->Add(plugin::Step::kPutFile, F("locked.txt").c_str(), S("new.txt").c_str());
        steps_->Add(plugin::Step::kRemoveFile, F("gone.txt").c_str());
        steps_->Add(plugin::Step::kRemoveFolder, F("kept").c_str());
        steps_->AddString(K("existing").c_str(), L"v", L"after");
        steps_->AddString(K("new\\deep\\key").c_str(), L"x", L"made");
        steps_->AddNumber(K("existing").c_str(), L"n", 7);
        steps_->Add(plugin::Step::kRemoveKey, K("remove").c_str());
        steps_->Add(plugin::Step::kRemoveEmptyKey, K("empty").c_str());
    }

    test::ScratchFolder scratch_;
    std::string folder_, source_;
    std::unique_ptr<plugin::Steps> steps_;
};

TEST_F(StepsTest, AListStoppedAtAnyStepLeavesWhatItFound)
{
    const std::vector<std::string> before = Now();
    AddEveryKind();
    // The last place fails by itself: a file whose source is not there.
    steps_->Add(plugin::Step::kPutFile, F("missing.txt").c_str(), S("missing.txt").c_str());
    for (int failAt = 0; failAt < steps_->count(); ++failAt) {
        plugin::Outcome outcome = steps_->Run(failAt == steps_->count() - 1 ? -1 : failAt);
        EXPECT_EQ(failAt, outcome.failed);
        EXPECT_NE(plugin::kDone, outcome.status) << "stopped at " << failAt;
        EXPECT_EQ(0, outcome.undoFailed) << "stopped at " << failAt;
        EXPECT_EQ(before, Now()) << "stopped at " << failAt;
    }
    std::vector<std::string> work;
    Files(scratch_.Path("work"), "", &work);
    EXPECT_TRUE(work.empty()) << "the keys saved for an undo go with it: " << work.size();
}

TEST_F(StepsTest, AListRunToItsEndMakesEveryChangeAndKeepsNothingAside)
{
    AddEveryKind();
    plugin::Outcome outcome = steps_->Run();
    ASSERT_EQ(plugin::kDone, outcome.status) << outcome.failed << " " << outcome.error;
    EXPECT_EQ(-1, outcome.failed);
    std::vector<std::string> after = Now();
    EXPECT_FALSE(Asides(after)) << "the files moved aside go once every step succeeded";
    EXPECT_EQ("new", test::ReadBytes(folder_ + "\\made\\deeper\\new.txt"));
    EXPECT_EQ("new", test::ReadBytes(folder_ + "\\old.txt"));
    EXPECT_EQ("new", test::ReadBytes(folder_ + "\\locked.txt")) << "a read-only file is replaced";
    EXPECT_FALSE(test::Exists(folder_ + "\\gone.txt"));
    EXPECT_FALSE(test::Exists(folder_ + "\\kept"));
    EXPECT_EQ(std::string("after") + '\0', test::ValueOf(HKEY_CURRENT_USER, std::string(kTestKey) + "\\existing", "v"));
    EXPECT_EQ(std::string("made") + '\0', test::ValueOf(HKEY_CURRENT_USER, std::string(kTestKey) + "\\new\\deep\\key", "x"));
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\remove"));
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\empty"));
    std::vector<std::string> work;
    Files(scratch_.Path("work"), "", &work);
    EXPECT_TRUE(work.empty()) << work.size();
}

// A run stopped at any point (before a step changes anything, after it, or once every step
// succeeded) as a process ended from outside would be: the next run's Recover gives back the
// machine as it was before, or finishes the run; nothing set aside and no record stays.
TEST_F(StepsTest, ARunStoppedAnywhereIsUndoneOrFinishedByTheNext)
{
    const std::vector<std::string> before = Now();
    AddEveryKind();
    const std::wstring work = Wide(scratch_.Path("work"));
    for (int stopAt = 0; stopAt <= 2 * steps_->count(); ++stopAt) {
        plugin::Outcome outcome = steps_->Run(-1, stopAt);
        EXPECT_EQ((DWORD)ERROR_CANCELLED, outcome.error) << "stopped at " << stopAt;
        EXPECT_TRUE(test::Exists(scratch_.Path("work\\journal"))) << "stopped at " << stopAt;
        auto next = std::make_unique<plugin::Steps>(work.c_str());
        plugin::Recovery recovery = next->Recover();
        EXPECT_TRUE(recovery.found) << "stopped at " << stopAt;
        EXPECT_EQ(0, recovery.undoFailed) << "stopped at " << stopAt;
        EXPECT_EQ(stopAt == 2 * steps_->count(), recovery.committed) << "stopped at " << stopAt;
        std::vector<std::string> now = Now(), left;
        EXPECT_FALSE(Asides(now)) << "stopped at " << stopAt;
        Files(scratch_.Path("work"), "", &left);
        EXPECT_TRUE(left.empty()) << "stopped at " << stopAt << ": " << left.size();
        if (stopAt < 2 * steps_->count()) {
            EXPECT_EQ(before, now) << "stopped at " << stopAt;
            continue;
        }
        EXPECT_EQ("new", test::ReadBytes(folder_ + "\\locked.txt"));
        EXPECT_FALSE(test::Exists(folder_ + "\\gone.txt"));
        EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\remove"));
    }
    EXPECT_FALSE(std::make_unique<plugin::Steps>(work.c_str())->Recover().found)
        << "a run that ended leaves no record";
}

// Copies that earlier runs left beside a file, under any of the names a run could choose,
// are never taken for this run's: the file is set aside under a name of its own, and the
// copies stay as they were.
TEST_F(StepsTest, CopiesLeftByEarlierRunsAreNeverTaken)
{
    std::vector<std::string> left;
    for (const char *suffix : {".~zantro", ".~zantro1", ".~zantro9"})
        left.push_back(folder_ + "\\old.txt" + suffix);
    char run[64];
    for (int n = 0; n < 100; ++n) {
        wsprintfA(run, ".~zantro-%lu-%d", GetCurrentProcessId(), n);
        if (n != 57)
            left.push_back(folder_ + "\\old.txt" + run);
    }
    for (const std::string &copy : left)
        test::WriteBytes(copy, "another run's");
    steps_->Add(plugin::Step::kPutFile, F("old.txt").c_str(), S("new.txt").c_str());
    steps_->Add(plugin::Step::kRemoveFile, F("gone.txt").c_str());
    ASSERT_EQ(plugin::kDone, steps_->Run().status);
    EXPECT_EQ("new", test::ReadBytes(folder_ + "\\old.txt"));
    EXPECT_FALSE(test::Exists(folder_ + "\\gone.txt"));
    for (const std::string &copy : left)
        EXPECT_EQ("another run's", test::ReadBytes(copy)) << copy;
    const std::string own =
        folder_ + "\\old.txt.~zantro-" + std::to_string(GetCurrentProcessId()) + "-57";
    EXPECT_FALSE(test::Exists(own)) << "its own copy went";

    // Every name taken: the step fails, and nothing is counted as done.
    test::WriteBytes(own, "another run's");
    auto full = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
    full->AddString(K("first").c_str(), L"a", L"1");
    full->Add(plugin::Step::kPutFile, F("old.txt").c_str(), S("new.txt").c_str());
    plugin::Outcome outcome = full->Run();
    EXPECT_EQ(plugin::kNoFolder, outcome.status);
    EXPECT_EQ(1, outcome.failed);
    EXPECT_EQ("new", test::ReadBytes(folder_ + "\\old.txt"));
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\first"));
}

// A process that runs a copy of holder.exe in the folder, under a name of zantro's.
class Running {
public:
    // Starts the program in the constructor and ends it in the destructor, so the file is in use
    // for as long as the object lives. The copy overwrites a file already at that path. A caller
    // must check started() before relying on the file being in use.
    explicit Running(const std::string &file)
    {
        std::string holder = test::InstallDir() + "\\..\\tests\\holder.exe";
        CopyFileA(holder.c_str(), file.c_str(), FALSE);
        // CreateProcess takes its command line as a writable buffer, hence a local string passed
        // by its first character. The quotes keep a path with spaces in one piece.
        std::string line = "\"" + file + "\" --load kernel32.dll 30000";
        STARTUPINFOA startup = {sizeof(startup)};
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != FALSE;
        // CreateProcess returns before the new process has finished loading, so this gives it time
        // to settle before the test acts on its file.
        Sleep(500);
    }
    ~Running()
    {
        // Without a started process the handles are still zero and there is nothing to end or
        // close.
        if (!started_)
            return;
        TerminateProcess(process_.hProcess, 0);
        // TerminateProcess only begins the end of a process, and its program file stays in use
        // until it has gone. Waiting, for 10 seconds at most, lets the file be deleted afterwards.
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    bool started() const { return started_; }

private:
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
};

TEST_F(StepsTest, AStepThatMeetsTheMachineFailsAndTheListIsUndone)
{
    HKEY volatileKey;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kTestKey) + "\\volatile").c_str(),
                              0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &volatileKey,
                              nullptr));
    RegCloseKey(volatileKey);
    test::WriteBytes(folder_ + "\\held.txt", "held");
    test::WriteBytes(folder_ + "\\zantro-host.exe", "");
    const struct {
        const char *name;
        std::function<void(plugin::Steps &)> add;
        plugin::Status status;
    } cases[] = {
        {"a file held open, replaced",
         [&](plugin::Steps &steps) {
             steps.Add(plugin::Step::kPutFile, F("held.txt").c_str(), S("new.txt").c_str());
         },
         plugin::kFileInUse},
        {"a file held open, removed",
         [&](plugin::Steps &steps) { steps.Add(plugin::Step::kRemoveFile, F("held.txt").c_str()); },
         plugin::kFileInUse},
        {"a running program, replaced",
         [&](plugin::Steps &steps) {
             steps.Add(plugin::Step::kPutFile, F("zantro-host.exe").c_str(), S("new.txt").c_str());
         },
         plugin::kFileInUse},
        {"a running program, removed",
         [&](plugin::Steps &steps) {
             steps.Add(plugin::Step::kRemoveFile, F("zantro-host.exe").c_str());
         },
         plugin::kFileInUse},
        {"a folder where a file is",
         [&](plugin::Steps &steps) { steps.Add(plugin::Step::kMakeFolder, F("old.txt").c_str()); },
         plugin::kNoFolder},
        {"a file where a folder is",
         [&](plugin::Steps &steps) {
             steps.Add(plugin::Step::kPutFile, F("kept").c_str(), S("new.txt").c_str());
         },
         plugin::kNoFolder},
        {"a key that cannot be written",
         [&](plugin::Steps &steps) {
             steps.AddString(K("volatile\\lasting").c_str(), L"x", L"y");
         },
         plugin::kNotRegistered},
        // A tree that holds a key this account may not read cannot be saved for an undo, so
        // none of it goes. (Wine lets a key go whose own access denies only DELETE: a tree half
        // removed is what the run stopped in its middle stands for, above.)
        {"a key tree that cannot be saved whole",
         [&](plugin::Steps &steps) { steps.Add(plugin::Step::kRemoveKey, K("tree").c_str()); },
         plugin::kNotRegistered},
    };
    SetString(std::string(kTestKey) + "\\tree\\a first", "v", "goes first");
    SetString(std::string(kTestKey) + "\\tree\\locked", "kept", "by its access");
    ASSERT_TRUE(Protect((std::string(kTestKey) + "\\tree\\locked").c_str(), "D:(D;;KA;;;WD)"));
    HANDLE held = CreateFileA((folder_ + "\\held.txt").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    Running running(folder_ + "\\zantro-host.exe");
    ASSERT_TRUE(running.started());
    const std::vector<std::string> before = Now();
    for (const auto &c : cases) {
        auto steps = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
        steps->AddString(K("first").c_str(), L"a", L"1");
        steps->Add(plugin::Step::kPutFile, F("old.txt").c_str(), S("new.txt").c_str());
        c.add(*steps);
        plugin::Outcome outcome = steps->Run();
        EXPECT_EQ(c.status, outcome.status) << c.name;
        EXPECT_EQ(2, outcome.failed) << c.name;
        EXPECT_EQ(before, Now()) << c.name;
    }
    CloseHandle(held);
    EXPECT_EQ(std::string("goes first") + '\0',
              test::ValueOf(HKEY_CURRENT_USER, std::string(kTestKey) + "\\tree\\a first", "v"));
    ASSERT_TRUE(Protect((std::string(kTestKey) + "\\tree\\locked").c_str(), "D:(A;;KA;;;WD)"));
}

// An undo that does not take is counted, for the installer to say so: an empty volatile key
// removed cannot come back as the lasting key the undo makes.
TEST_F(StepsTest, AnUndoThatDoesNotTakeIsTold)
{
    for (const char *name : {"\\volatile", "\\volatile\\empty"}) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kTestKey) + name).c_str(), 0,
                                  nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                                  nullptr));
        RegCloseKey(key);
    }
    steps_->Add(plugin::Step::kRemoveEmptyKey, K("volatile\\empty").c_str());
    steps_->Add(plugin::Step::kPutFile, F("missing.txt").c_str(), S("missing.txt").c_str());
    plugin::Outcome outcome = steps_->Run();
    EXPECT_EQ(1, outcome.failed);
    EXPECT_NE(plugin::kDone, outcome.status);
    EXPECT_EQ(1, outcome.undoFailed);
}

TEST(FinishTest, EachBrowsersLineSaysWhatIsTrueForIt)
{
    using plugin::kFromStore;
    using plugin::kHiddenByPolicy;
    using plugin::kLoadUnpacked;
    const struct {
        bool chromeHidden, edgeHidden, chromeStore, edgeStore;
        plugin::BrowserLine chrome, edge;
        bool together, folder;
    } cases[] = {
        {false, false, false, false, kLoadUnpacked, kLoadUnpacked, true, true},
        {true, false, false, false, kHiddenByPolicy, kLoadUnpacked, false, true},
        {false, true, false, false, kLoadUnpacked, kHiddenByPolicy, false, true},
        {true, true, false, false, kHiddenByPolicy, kHiddenByPolicy, true, false},
        {false, false, true, true, kFromStore, kFromStore, false, false},
        {false, false, true, false, kFromStore, kLoadUnpacked, false, true},
        {true, false, true, true, kHiddenByPolicy, kFromStore, false, false},
        {true, true, true, true, kHiddenByPolicy, kHiddenByPolicy, true, false},
    };
    for (const auto &c : cases) {
        plugin::FinishLines lines =
            plugin::Finish(c.chromeHidden, c.edgeHidden, c.chromeStore, c.edgeStore);
        std::string row = std::to_string(c.chromeHidden) + std::to_string(c.edgeHidden) +
                          std::to_string(c.chromeStore) + std::to_string(c.edgeStore);
        EXPECT_EQ(c.chrome, lines.chrome) << row;
        EXPECT_EQ(c.edge, lines.edge) << row;
        EXPECT_EQ(c.together, lines.together) << row;
        EXPECT_EQ(c.folder, lines.folder) << row;
    }
}

// The pointer size tells only what this test program was built as. A 32-bit build on 64-bit
// Windows is recognised by running under WOW64; if that query fails, the answer is false.
bool Is64BitWindows()
{
    BOOL wow64 = FALSE;
    return sizeof(void *) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// The install's and the uninstall's own lists, with the build's files and components, in a
// folder of the scratch one whose parent the install makes.
class PlanTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ClearRegistrations();
        for (const char *key : kKeys)
            DeleteKey(key);
        DeleteKey("Software\\Google");
        DeleteKey("Software\\Microsoft\\Edge");
        DeleteKey("Software\\Pelorin");
        // A key that was there before the install stays after its uninstall.
        SetString("Software\\Mozilla", "other", "another program's");
        // The uninstaller that the installer writes beside the files.
        uninstaller_ = scratch_.Path("uninstall.exe");
        test::WriteBytes(uninstaller_, "an uninstaller");
        folder_ = Wide(scratch_.Path("Programs\\zantro"));
        database_ = Wide(test::NewDatabase(scratch_));
        DeleteKey("Software\\Pelorin"); // a new user's: no settings record yet
        keys_.assign(std::begin(kKeys), std::end(kKeys));
        keys_.push_back("Software\\Google");
        keys_.push_back("Software\\Microsoft\\Edge");
        keys_.push_back("Software\\Mozilla");
        keys_.push_back("Software\\Pelorin");
    }
    void TearDown() override
    {
        for (const char *key : kKeys)
            DeleteKey(key);
        DeleteKey("Software\\Google");
        DeleteKey("Software\\Microsoft\\Edge");
        DeleteKey("Software\\Mozilla");
        DeleteKey("Software\\Pelorin");
        test::ClearRegistrations();
    }
    // The build's files, and the uninstaller, as the installer unpacks them.
    std::wstring Files()
    {
        std::string unpacked = scratch_.Path("files");
        std::string line = "xcopy /e /i /q /y \"" + test::InstallDir() + "\" \"" + unpacked + "\"";
        if (!test::Exists(unpacked + "\\zantro.dll"))
            test::Run(line);
        CopyFileA(uninstaller_.c_str(), (unpacked + "\\uninstall.exe").c_str(), FALSE);
        return Wide(unpacked);
    }
    std::unique_ptr<plugin::Steps> Plan(std::wstring *files, const std::wstring &folder = L"")
    {
        auto steps = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
        *files = Files();
        plugin::InstallRequest install = {folder.empty() ? folder_.c_str() : folder.c_str(),
                                          database_.c_str(), files->c_str(), L"9.9", L"", L"",
                                          Is64BitWindows()};
        EXPECT_EQ(plugin::kDone, plugin::PlanInstall(install, steps.get()));
        return steps;
    }
    std::unique_ptr<plugin::Steps> PlanRemoval(const std::wstring &folder = L"")
    {
        auto steps = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
        EXPECT_EQ(plugin::kDone,
                  plugin::PlanUninstall(folder.empty() ? folder_.c_str() : folder.c_str(), L"",
                                        L"", L"", steps.get()));
        return steps;
    }
    std::vector<std::string> Now() { return State(scratch_.Path("Programs"), keys_); }

    // The menu entry "&QV巡回" by its code page 932 name, under MenuExt, which stays.
    static constexpr const char *kKeys[] = {
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zantro",
        "Software\\Microsoft\\Internet Explorer\\MenuExt\\\x26\x51\x56\x8f\x84\x89\xf1",
    };
    test::ScratchFolder scratch_;
    std::string uninstaller_;
    std::wstring folder_, database_;
    std::vector<std::string> keys_;
};

TEST_F(PlanTest, TheInstallStoppedAtEachStepLeavesTheMachineAsItWas)
{
    const std::vector<std::string> before = Now();
    std::wstring files;
    int count = Plan(&files)->count();
    ASSERT_GT(count, 30);
    for (int failAt = 0; failAt < count; ++failAt) {
        auto steps = Plan(&files);
        plugin::Outcome outcome = steps->Run(failAt);
        EXPECT_EQ(failAt, outcome.failed);
        EXPECT_EQ(0, outcome.undoFailed) << "stopped at " << failAt;
        EXPECT_EQ(before, Now()) << "stopped at " << failAt;
    }
}

TEST_F(PlanTest, AnInstallAndItsUninstallLeaveOnlyWhatWasThere)
{
    const std::vector<std::string> before = Now();
    std::wstring files;
    auto steps = Plan(&files);
    plugin::Outcome outcome = steps->Run();
    ASSERT_EQ(plugin::kDone, outcome.status) << outcome.failed << " " << outcome.error;
    EXPECT_TRUE(plugin::ExtensionChanged(*steps, files.c_str())) << "a new install's extension";
    const std::string uninstall = kKeys[0];
    EXPECT_EQ(scratch_.Path("Programs") + '\0', test::ValueOf(HKEY_CURRENT_USER, uninstall, "MadeFolder"));
    std::string made = test::ValueOf(HKEY_CURRENT_USER, uninstall, "MadeKeys");
    EXPECT_NE(std::string::npos, made.find("Software\\Google")) << made;
    EXPECT_EQ(std::string::npos, made.find("Software\\Mozilla\n")) << made;
    EXPECT_TRUE(plugin::Registered());
    const std::vector<std::string> installed = Now();
    EXPECT_FALSE(Asides(installed));

    // The same again: an upgrade in place, whose extension did not change.
    auto again = Plan(&files);
    ASSERT_EQ(plugin::kDone, again->Run().status);
    EXPECT_FALSE(plugin::ExtensionChanged(*again, files.c_str()));
    EXPECT_EQ(installed, Now());

    // The uninstall, stopped at each step, leaves the install; run to its end, what was there
    // before the install.
    int count = PlanRemoval()->count();
    for (int failAt = 0; failAt < count; ++failAt) {
        EXPECT_EQ(failAt, PlanRemoval()->Run(failAt).failed);
        EXPECT_EQ(installed, Now()) << "stopped at " << failAt;
    }
    outcome = PlanRemoval()->Run();
    ASSERT_EQ(plugin::kDone, outcome.status) << outcome.failed << " " << outcome.error;
    EXPECT_EQ(before, Now());
    EXPECT_FALSE(plugin::Registered());
    EXPECT_EQ(std::string("another program's") + '\0', test::ValueOf(HKEY_CURRENT_USER, "Software\\Mozilla", "other"));
}

// A folder with another program's file of one of zantro's names, and no install of zantro's:
// the install refuses before any step, and the file stays.
TEST_F(PlanTest, AnInstallNeverReplacesAnotherProgramsFile)
{
    std::string folder(folder_.begin(), folder_.end());
    CreateDirectoryA(scratch_.Path("Programs").c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    test::WriteBytes(folder + "\\readme-en.txt", "the patrol program's");
    auto steps = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
    std::wstring files = Files();
    plugin::InstallRequest install = {folder_.c_str(), database_.c_str(), files.c_str(), L"9.9",
                                      L"", L"", Is64BitWindows()};
    EXPECT_EQ(plugin::kNoFolder, plugin::PlanInstall(install, steps.get()));
    EXPECT_EQ(0, steps->count());
    plugin::Earlier earlier;
    plugin::FindEarlier(folder_.c_str(), &earlier);
    EXPECT_EQ(folder + "\\readme-en.txt",
              std::string(earlier.foreign, earlier.foreign + lstrlenW(earlier.foreign)));
    EXPECT_EQ("the patrol program's", test::ReadBytes(folder + "\\readme-en.txt"));
}

TEST_F(PlanTest, AnUninstallRemovesOnlyTheInstallItBelongsTo)
{
    std::wstring files;
    ASSERT_EQ(plugin::kDone, Plan(&files)->Run().status);
    const std::vector<std::string> installed = Now();
    // Another program's folder, with an uninstaller and a readme of zantro's names.
    std::string other = scratch_.Path("Programs\\patrol");
    CreateDirectoryA(other.c_str(), nullptr);
    test::WriteBytes(other + "\\uninstall.exe", "the patrol program's");
    test::WriteBytes(other + "\\readme-en.txt", "the patrol program's");
    auto steps = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
    EXPECT_EQ(plugin::kNoFolder,
              plugin::PlanUninstall(Wide(other).c_str(), L"", L"", L"", steps.get()));
    EXPECT_EQ(0, steps->count());
    EXPECT_EQ("the patrol program's", test::ReadBytes(other + "\\uninstall.exe"));
    DeleteFileA((other + "\\uninstall.exe").c_str());
    DeleteFileA((other + "\\readme-en.txt").c_str());
    RemoveDirectoryA(other.c_str());
    EXPECT_EQ(installed, Now());
    // The uninstaller's own running file stays for its removal after it ends.
    std::wstring running = folder_ + L"\\uninstall.exe";
    auto removal = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
    ASSERT_EQ(plugin::kDone,
              plugin::PlanUninstall(folder_.c_str(), running.c_str(), L"", L"", removal.get()));
    ASSERT_EQ(plugin::kDone, removal->Run().status);
    EXPECT_EQ("an uninstaller", test::ReadBytes(scratch_.Path("Programs\\zantro\\uninstall.exe")));
}

// A key of the registration that cannot be removed (its access denies everything to everyone,
// as another account's key may): the uninstall stops there and removes nothing, its entry
// included.
TEST_F(PlanTest, AnUninstallThatCannotRemoveAKeyRemovesNothing)
{
    std::wstring files;
    ASSERT_EQ(plugin::kDone, Plan(&files)->Run().status);
    const char locked[] = "Software\\Classes\\Zantro.Sarver.1\\Locked";
    SetString(locked, "kept", "by its access");
    ASSERT_TRUE(Protect(locked, "D:(D;;KA;;;WD)"));
    const std::vector<std::string> installed = Now();
    auto removal = PlanRemoval();
    plugin::Outcome outcome = removal->Run();
    EXPECT_EQ(plugin::kNotRegistered, outcome.status);
    ASSERT_GE(outcome.failed, 0);
    EXPECT_EQ(plugin::Step::kUnregister, removal->at(outcome.failed).kind);
    EXPECT_EQ(installed, Now()) << "the registration, the keys, the files and the entry";
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, kKeys[0]));
    ASSERT_TRUE(Protect(locked, "D:(A;;KA;;;WD)"));
    EXPECT_TRUE(plugin::Registered());
    ASSERT_TRUE(Protect(locked, "D:(A;;KA;;;WD)"));
    EXPECT_EQ(plugin::kDone, PlanRemoval()->Run().status);
}

} // namespace

// A folder is the earlier install only while it is the folder that the record names, as it is
// on disk: one made again in its place by another program, with files of zantro's names, is
// neither moved from nor removed.
TEST_F(PlanTest, AFolderIsZantrosByTheRecordNotByItsFilesNames)
{
    std::wstring files;
    ASSERT_EQ(plugin::kDone, Plan(&files)->Run().status);
    const std::string place = scratch_.Path("Programs\\zantro");
    test::Run("cmd.exe /c rmdir /s /q \"" + place + "\"");
    ASSERT_FALSE(test::Exists(place));
    ASSERT_TRUE(CreateDirectoryA(place.c_str(), nullptr));
    const char *const names[] = {"uninstall.exe", "setting.exe", "readme-en.txt", "data.txt"};
    for (const char *name : names)
        test::WriteBytes(place + "\\" + name, std::string("another program's ") + name);
    auto removal = std::make_unique<plugin::Steps>(Wide(scratch_.Path("work")).c_str());
    EXPECT_EQ(plugin::kNoFolder,
              plugin::PlanUninstall(folder_.c_str(), L"", L"", L"", removal.get()));
    ASSERT_EQ(plugin::kDone, Plan(&files, Wide(scratch_.Path("Programs\\moved")))->Run().status);
    for (const char *name : names)
        EXPECT_EQ(std::string("another program's ") + name,
                  test::ReadBytes(place + "\\" + name));
    ASSERT_EQ(plugin::kDone, PlanRemoval(Wide(scratch_.Path("Programs\\moved")))->Run().status);
}

// The folders that an install made, and that hold the one it moves to, go with the last
// install's uninstall; those there before stay.
TEST_F(PlanTest, TheFoldersAnEarlierInstallMadeGoWithTheLast)
{
    std::wstring files;
    ASSERT_TRUE(CreateDirectoryA(scratch_.Path("Programs").c_str(), nullptr));
    const std::string made = scratch_.Path("Programs\\inst");
    // An empty folder that was there, above the folders an install made, stays.
    const std::string above = scratch_.Path("Programs\\above");
    const struct {
        const char *first, *second;
    } cases[] = {
        {"inst\\A", "inst\\B"},
        {"inst\\A", "inst\\B\\deeper"},
        {"inst\\A", "other"},
        {"inst", "inst\\B"},
        {"above\\inst\\A", "other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        ASSERT_TRUE(CreateDirectoryA(above.c_str(), nullptr) || test::Exists(above));
        std::wstring first = Wide(scratch_.Path(std::string("Programs\\") + c.first));
        std::wstring second = Wide(scratch_.Path(std::string("Programs\\") + c.second));
        ASSERT_EQ(plugin::kDone, Plan(&files, first)->Run().status);
        ASSERT_EQ(plugin::kDone, Plan(&files, second)->Run().status);
        ASSERT_EQ(plugin::kDone, PlanRemoval(second)->Run().status);
        EXPECT_FALSE(test::Exists(made));
        EXPECT_FALSE(test::Exists(above + "\\inst"));
        EXPECT_TRUE(test::Exists(above)) << "there before";
        EXPECT_TRUE(test::Exists(scratch_.Path("Programs"))) << "there before";
        RemoveDirectoryA(scratch_.Path("Programs\\other").c_str());
    }
}

// Another's menu entry (the machine's install writes one for each user) comes back when the
// user's own install is removed, after an upgrade too, while its page is there; where the
// machine's install came after the user's, its entry is written as the machine's helper would.
TEST_F(PlanTest, TheUninstallGivesBackTheMenuEntryThatWasThere)
{
    const std::string entry = kKeys[1];
    const std::string page = scratch_.Path("machine\\AddRoundList.html");
    CreateDirectoryA(scratch_.Path("machine").c_str(), nullptr);
    test::WriteBytes(page, "the machine's page");
    auto machineEntry = [&] {
        SetString(entry, "", page);
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, entry.c_str(), 0, KEY_WRITE, &key));
        DWORD contexts = 0x21, flags = 0;
        RegSetValueExA(key, "Contexts", 0, REG_DWORD, (const BYTE *)&contexts, 4);
        RegSetValueExA(key, "Flags", 0, REG_DWORD, (const BYTE *)&flags, 4);
        RegCloseKey(key);
    };
    machineEntry();
    const std::vector<std::string> machine = test::Tree(HKEY_CURRENT_USER, entry);
    std::wstring files;
    const struct {
        const char *name;
        int installs;
        bool pageThere;
    } cases[] = {
        {"an install", 1, true},
        {"an install and its upgrade", 2, true},
        {"the machine's page gone meanwhile", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        machineEntry();
        for (int i = 0; i < c.installs; ++i)
            ASSERT_EQ(plugin::kDone, Plan(&files)->Run().status);
        EXPECT_NE(machine, test::Tree(HKEY_CURRENT_USER, entry)) << "the install's own entry";
        if (!c.pageThere)
            DeleteFileA(page.c_str());
        ASSERT_EQ(plugin::kDone, PlanRemoval()->Run().status);
        EXPECT_EQ(c.pageThere ? machine : std::vector<std::string>{},
                  test::Tree(HKEY_CURRENT_USER, entry));
        test::WriteBytes(page, "the machine's page");
    }
}

// An install removes the files that its record lists, and no other: an earlier release's file
// that this one has not goes with the upgrade in place; a file of the user's in the folder
// stays, and a name of the record that would lead out of the folder is passed over.
TEST_F(PlanTest, OnlyTheFilesTheRecordListsGo)
{
    std::wstring files;
    ASSERT_EQ(plugin::kDone, Plan(&files)->Run().status);
    const std::string place = scratch_.Path("Programs\\zantro");
    test::WriteBytes(place + "\\old-tool.exe", "an earlier release's");
    test::WriteBytes(place + "\\notes.txt", "the user's");
    test::WriteBytes(scratch_.Path("Programs\\outside.txt"), "another program's");
    std::string listed = test::ValueOf(HKEY_CURRENT_USER, kKeys[0], "Files");
    ASSERT_GT(listed.size(), 2u);
    listed.insert(0, std::string("old-tool.exe\0..\\outside.txt\0C:\\outside.txt\0", 43));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kKeys[0], 0, KEY_WRITE, &key));
    RegSetValueExA(key, "Files", 0, REG_MULTI_SZ, (const BYTE *)listed.data(), (DWORD)listed.size());
    RegCloseKey(key);

    ASSERT_EQ(plugin::kDone, Plan(&files)->Run().status);
    EXPECT_FALSE(test::Exists(place + "\\old-tool.exe"));
    EXPECT_EQ(test::ValueOf(HKEY_CURRENT_USER, kKeys[0], "Files").find("old-tool"), std::string::npos);
    ASSERT_EQ(plugin::kDone, PlanRemoval()->Run().status);
    EXPECT_EQ("the user's", test::ReadBytes(place + "\\notes.txt"));
    EXPECT_EQ("another program's", test::ReadBytes(scratch_.Path("Programs\\outside.txt")));
}
