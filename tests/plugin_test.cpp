// The installer's decisions, each a function of the installer's plug-in called here directly,
// on Wine's own files, registry and command lines: folders however they are spelled, the
// command line, which programs are zantro's, the registration saved and given back, and the
// search for the patrol database.
#include "support.h"

#include "../installer/folders.h"
#include "../installer/keys.h"
#include "../installer/options.h"
#include "../installer/plan.h"
#include "../installer/run.h"
#include "../installer/search.h"
#include "../installer/steps.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

namespace {

// Reads the text in the ANSI code page. One wide character for each byte is room enough, and the
// second resize trims to what was written. The length is passed, so no terminator is converted;
// empty text makes the call return 0 and gives an empty string.
std::wstring Wide(const std::string &text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), &wide[0],
                                    (int)wide.size()));
    return wide;
}

// Writes UTF-8, not the ANSI code page that Wide reads, so text outside ASCII need not come back
// the same through both. Three bytes per UTF-16 unit are the upper bound: a lone unit needs at
// most three, a surrogate pair four for its two units.
std::string Narrow(const std::wstring &text)
{
    std::string narrow(text.size() * 3, '\0');
    narrow.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &narrow[0],
                                      (int)narrow.size(), nullptr, nullptr));
    return narrow;
}

// Turns a refusal into a text that no path can be, as Windows allows neither < nor > in a name. A
// table of cases can then expect a refusal in the same column as a path.
std::wstring Whole(const std::wstring &path)
{
    wchar_t whole[plugin::kTextSize];
    return plugin::WholeFolder(path.c_str(), whole) ? whole : L"<refused>";
}

// Makes the folders above as well, and wants a full path. The result is not looked at: a folder
// that is already there counts as an error for the call but is what the caller wants.
void MakeFolders(const std::wstring &path)
{
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
}

// A link to another folder, as a user's junction is: Wine shows a link of its host's as one.
void Link(const std::wstring &link, const std::wstring &target)
{
    // Wine's kernel32 exports this function and Windows' does not, so it is looked up at run time
    // and the assertion below stops here on Windows. An assertion ends Link alone; the calling
    // test goes on.
    auto unixName = (char *(CDECL *)(const wchar_t *))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    ASSERT_NE(nullptr, unixName);
    // ln takes the target first and the link second. Both names go in without quotes, so neither
    // may hold a blank.
    std::string line = std::string("Z:\\bin\\ln -s ") + unixName(target.c_str()) + " " +
                       unixName(link.c_str());
    STARTUPINFOA startup = {sizeof(startup)};
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The link's appearance is the sign of success, not the end of the process, whose handles are
    // already closed. There is a look at once, then up to 99 more, 100 ms apart. The sleep stands
    // in the loop's step, so a success costs one sleep too.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    for (int i = 0; i < 100 && attributes == INVALID_FILE_ATTRIBUTES; ++i, Sleep(100))
        attributes = GetFileAttributesW(link.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << "no link within 10 s: " << Narrow(link);
    // Tests that use the link need it to be seen as one. If it passed for a plain folder, they
    // would be testing something else.
    ASSERT_NE(0u, attributes & FILE_ATTRIBUTE_REPARSE_POINT) << Narrow(link);
}

// Googletest builds a new fixture for each test, so every one starts from its own root with
// Tools\zantro already in it. At only joins names: it does not make the path, and At(L"") gives
// the root with its final backslash.
class PluginTest : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = Wide(scratch_.path());
        MakeFolders(root_ + L"\\Tools\\zantro");
    }
    std::wstring At(const std::wstring &name) const { return root_ + L"\\" + name; }

    test::ScratchFolder scratch_;
    std::wstring root_;
};

// A short name, a relative one and dotted ones must all give the same long path. The current
// folder belongs to the whole process, so it is moved to the root for the relative case and put
// back at the end; the checks in between are EXPECTs, so a failing case cannot skip that step.
TEST_F(PluginTest, AFolderIsMadeWholeHoweverItIsSpelled)
{
    wchar_t shortName[MAX_PATH];
    ASSERT_NE(0u, GetShortPathNameW(At(L"Tools\\zantro").c_str(), shortName, MAX_PATH));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    SetCurrentDirectoryW(root_.c_str());
    // Folders that are not there must work too: deploy\.. cancels out though no deploy exists, and
    // a short beginning becomes long while its last part, new, is missing. A drive's root keeps
    // its backslash and a share loses it. The last path, 3 + 1,100 = 1,103 characters, must be
    // refused rather than cut.
    const struct {
        std::wstring given, whole;
    } cases[] = {
        {At(L"Tools\\zantro"), At(L"Tools\\zantro")},
        {At(L"deploy\\..\\Tools\\zantro"), At(L"Tools\\zantro")},
        {At(L"Tools\\.\\zantro\\"), At(L"Tools\\zantro")},
        {At(L"Tools\\zantro\\\\"), At(L"Tools\\zantro")},
        {At(L"Tools\\zantro."), At(L"Tools\\zantro")},
        {shortName, At(L"Tools\\zantro")},
        {At(L"Tools\\new1\\..\\new2\\"), At(L"Tools\\new2")},
        {std::wstring(shortName) + L"\\new", At(L"Tools\\zantro\\new")},
        {L"Tools\\zantro", At(L"Tools\\zantro")},
        {L"C:\\", L"C:\\"},
        {L"C:\\.", L"C:\\"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"\\\\server\\share\\x\\..\\y", L"\\\\server\\share\\y"},
        {L"C:\\" + std::wstring(1100, L'x'), L"<refused>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Narrow(c.whole), Narrow(Whole(c.given))) << Narrow(c.given);
    SetCurrentDirectoryW(current);
}

// ParentFolder shortens the path in the caller's buffer and returns whether there was a folder
// above. What the buffer holds after a false is not checked, so callers should not count on it.
TEST(FoldersTest, AParentIsTheFolderAboveAndARootHasNone)
{
    const struct {
        const wchar_t *path, *parent; // null: none
    } cases[] = {
        {L"C:\\a", L"C:\\"},          {L"C:\\a\\b", L"C:\\a"},
        {L"C:\\", nullptr},           {L"C:", nullptr},
        {L"\\\\s\\h\\a", L"\\\\s\\h"}, {L"\\\\s\\h", nullptr},
        {L"\\\\s\\h\\a\\b", L"\\\\s\\h\\a"},
    };
    for (const auto &c : cases) {
        wchar_t path[plugin::kTextSize];
        // The call writes into its argument, so the literal is copied to a buffer first.
        lstrcpyW(path, c.path);
        bool has = plugin::ParentFolder(path);
        EXPECT_EQ(c.parent != nullptr, has) << Narrow(c.path);
        if (c.parent)
            EXPECT_EQ(Narrow(c.parent), Narrow(path)) << Narrow(c.path);
    }
}

TEST_F(PluginTest, AnInstallFolderIsAFullPathNoFileBlocks)
{
    // A plain file where the case file\zantro would need a folder.
    test::WriteBytes(Narrow(At(L"file")), "");
    const std::wstring whole = At(L"Tools\\zantro");
    const struct {
        std::wstring given;
        int fault;
        std::wstring whole;
    } cases[] = {
        {whole, 0, whole},
        {L"\\\\?\\" + whole, 0, whole},
        {L"\\\\?\\" + whole + L"\\.\\new", 0, whole + L"\\new"},
        {L"\\\\?\\UNC\\server\\share\\zantro", 0, L"\\\\server\\share\\zantro"},
        {L"\\\\server\\share", 0, L"\\\\server\\share"},
        {L"\\\\server", 2, L""},
        {L"\\\\server\\", 2, L""},
        {L"\\\\.\\C:\\zantro", 2, L""},
        {L"\\\\?\\Volume{0}\\zantro", 2, L""},
        {L"Tools\\zantro", 2, L""},
        {L"C:", 2, L""},
        {L"C:zantro", 2, L""},
        {At(L"file\\zantro"), 1, At(L"file\\zantro")},
        {L"C:\\" + std::wstring(230, L'x'), 3, L"C:\\" + std::wstring(230, L'x')},
    };
    for (const auto &c : cases) {
        wchar_t result[plugin::kTextSize];
        EXPECT_EQ(c.fault, plugin::CheckFolder(c.given.c_str(), result)) << Narrow(c.given);
        // After 1 and 3 the path must still be made whole in the result; after 2 there is no whole
        // path to compare, and the result is left unchecked.
        if (c.fault != 2)
            EXPECT_EQ(Narrow(c.whole), Narrow(result)) << Narrow(c.given);
    }
}

TEST_F(PluginTest, APatrolListIsAFileTheComponentCanOpen)
{
    test::WriteBytes(Narrow(At(L"SarveDB.dat")), "");
    // The longest path the component opens: 259 characters.
    std::wstring longest = At(L"");
    // The four characters of .dat are taken off before filling: with a root of 40 characters,
    // backslash included, 215 letters n and .dat make 259. With its terminator that fills
    // MAX_PATH, 260.
    longest += std::wstring(259 - longest.size() - 4, L'n') + L".dat";
    ASSERT_EQ(259u, longest.size());
    test::WriteBytes(Narrow(longest), "");
    // Made through the wide call so that the name reaches the disk as written. Narrow would spell
    // the accented letter as two UTF-8 bytes, which an ANSI call may read as two other letters.
    std::wstring accented = At(L"caf\u00e9.dat");
    HANDLE file = CreateFileW(accented.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    SetCurrentDirectoryW(root_.c_str());
    // CheckDatabase's answers as these cases fix them: 0 can be opened, 1 empty, 2 a wildcard, 3
    // no such file, 4 the accented name, 5 a folder, 6 too long. The case for 6 takes the longest
    // path and puts one x before .dat, which makes 260 characters.
    const struct {
        std::wstring given;
        int fault;
    } cases[] = {
        {At(L"SarveDB.dat"), 0},
        {L"SarveDB.dat", 0},
        {longest, 0},
        {longest.substr(0, longest.size() - 4) + L"x.dat", 6},
        {L"", 1},
        {At(L"*.dat"), 2},
        {At(L"missing.dat"), 3},
        {accented, 4},
        {At(L"Tools"), 5},
    };
    for (const auto &c : cases) {
        wchar_t whole[plugin::kTextSize];
        EXPECT_EQ(c.fault, plugin::CheckDatabase(c.given.c_str(), whole)) << Narrow(c.given);
    }
    // This has to come before the current folder is put back, as the bare name is completed from
    // it.
    wchar_t whole[plugin::kTextSize];
    plugin::CheckDatabase(L"SarveDB.dat", whole);
    EXPECT_EQ(Narrow(At(L"SarveDB.dat")), Narrow(whole)) << "made whole from the current folder";
    SetCurrentDirectoryW(current);
    DeleteFileW(accented.c_str()); // the scratch folder's removal goes by ANSI names
}

// Existing folders must be recognised by what they are on disk: Linked\zantro and Tools\zantro
// cannot be matched by spelling. Missing ones have nothing on disk, so their paths made whole
// decide, without regard to case.
TEST_F(PluginTest, OneFolderOnDiskIsTheSameFolder)
{
    wchar_t shortName[MAX_PATH];
    ASSERT_NE(0u, GetShortPathNameW(At(L"Tools\\zantro").c_str(), shortName, MAX_PATH));
    MakeFolders(At(L"Other"));
    Link(At(L"Linked"), At(L"Tools"));
    std::wstring upper = At(L"TOOLS\\ZANTRO");
    // The false cases sit close to true ones: zantro2 begins with the same text as zantro, and
    // Tools is the folder above it. An empty path is the same as no folder.
    const struct {
        std::wstring a, b;
        bool same;
    } cases[] = {
        {At(L"Tools\\zantro"), At(L"deploy\\..\\Tools\\zantro"), true},
        {At(L"Tools\\zantro"), At(L"Tools\\.\\zantro\\"), true},
        {At(L"Tools\\zantro"), At(L"Tools\\zantro."), true},
        {At(L"Tools\\zantro"), shortName, true},
        {At(L"Tools\\zantro"), upper, true},
        {At(L"Tools\\zantro"), At(L"Linked\\zantro"), true},
        {At(L"Tools\\zantro"), At(L"Other"), false},
        {At(L"Tools\\zantro"), At(L"Tools\\zantro2"), false},
        {At(L"Tools\\zantro"), At(L"Tools"), false},
        {At(L"missing\\zantro"), At(L"MISSING\\x\\..\\zantro"), true},
        {At(L"missing\\zantro"), At(L"missing\\other"), false},
        {At(L"missing\\zantro"), L"", false},
    };
    for (const auto &c : cases) {
        // Asked in both orders, because the answer must not depend on which of the two is given
        // first or is the one spelled oddly.
        EXPECT_EQ(c.same, plugin::SameFolder(c.a.c_str(), c.b.c_str()))
            << Narrow(c.a) << " and " << Narrow(c.b);
        EXPECT_EQ(c.same, plugin::SameFolder(c.b.c_str(), c.a.c_str()))
            << Narrow(c.b) << " and " << Narrow(c.a);
    }
}

// The two halves belong together: FirstMissing, asked before an install makes its folders, names
// the topmost one that is not there, and RemoveMadeFolders later takes that name as the upper end
// of what it may remove.
TEST_F(PluginTest, OnlyTheFoldersAnInstallMadeGo)
{
    wchar_t missing[plugin::kTextSize];
    // For new1\new2\zantro nothing from new1 down exists, so new1 is the answer. The last case
    // expects new1 again, so the asking must not make any folder. When all exist the answer is an
    // empty text, which has to overwrite the path left in the shared buffer by the case before.
    const struct {
        std::wstring folder, missing;
    } cases[] = {
        {At(L"new1\\new2\\zantro"), At(L"new1")},
        {At(L"Tools\\zantro\\new"), At(L"Tools\\zantro\\new")},
        {At(L"Tools\\zantro"), L""},
        {At(L"x\\..\\new1\\new2"), At(L"new1")},
    };
    for (const auto &c : cases) {
        plugin::FirstMissing(c.folder.c_str(), missing);
        EXPECT_EQ(Narrow(c.missing), Narrow(missing)) << Narrow(c.folder);
    }
    // Made, then taken back up to the first that was missing; a file of the user's keeps its
    // folder, and a `top` that is not above the folder removes nothing.
    MakeFolders(At(L"new1\\new2\\zantro"));
    // Works from the innermost folder up to and including new1, so an empty chain goes entirely.
    plugin::RemoveMadeFolders(At(L"new1\\new2\\zantro").c_str(), At(L"new1").c_str());
    EXPECT_FALSE(test::Exists(scratch_.Path("new1")));
    MakeFolders(At(L"new1\\new2\\zantro"));
    // The file sits in new1, so new2 and zantro below it still go and the climb ends at new1.
    test::WriteBytes(scratch_.Path("new1\\kept.txt"), "kept");
    plugin::RemoveMadeFolders(At(L"new1\\new2\\zantro").c_str(), At(L"new1").c_str());
    EXPECT_FALSE(test::Exists(scratch_.Path("new1\\new2")));
    EXPECT_TRUE(test::Exists(scratch_.Path("new1\\kept.txt")));
    MakeFolders(At(L"Empty"));
    // Empty could be removed but is beside the folder, not above it, so even the empty
    // Tools\zantro has to stay.
    plugin::RemoveMadeFolders(At(L"Tools\\zantro").c_str(), At(L"Empty").c_str());
    EXPECT_TRUE(test::Exists(scratch_.Path("Tools\\zantro")));
    // Tool is the beginning of the text Tools\zantro without being a folder above it. A comparison
    // of beginnings that ignored the backslash would take it for one and remove zantro.
    plugin::RemoveMadeFolders(At(L"Tools\\zantro").c_str(), At(L"Tool").c_str());
    EXPECT_TRUE(test::Exists(scratch_.Path("Tools\\zantro")));
}

// A program counts by what its version information says, not by its file name: a copy of Notepad
// named uninstall.exe does not make a folder an install, while zantro's own files under the same
// kind of name do.
TEST_F(PluginTest, ZantrosProgramsAreKnownByTheirVersionInformation)
{
    // Another program's files of the same names, a ZIP's files, and an installer's.
    std::string foreign = test::KnownFolder(CSIDL_SYSTEM) + "\\notepad.exe";
    const struct {
        const char *name, *from;
    } files[] = {
        {"Foreign\\uninstall.exe", foreign.c_str()},
        {"Foreign\\setting.exe", foreign.c_str()},
        {"Zip\\setting.exe", nullptr},
        {"Zip\\zantro.dll", nullptr},
    };
    // A null source means the installed file of the same name: for Zip\setting.exe the part after
    // the backslash, setting.exe, is looked up in the install. The folder is the part before the
    // last backslash.
    for (const auto &file : files) {
        MakeFolders(Wide(scratch_.Path(file.name)).substr(0, Wide(scratch_.Path(file.name)).rfind(L'\\')));
        std::string from = file.from ? file.from : test::InstallPath(strchr(file.name, '\\') + 1);
        ASSERT_TRUE(CopyFileA(from.c_str(), scratch_.Path(file.name).c_str(), FALSE)) << from;
    }
    // A folder with nothing but a text file: it exists and is not empty, yet it is no install.
    MakeFolders(At(L"Texts"));
    test::WriteBytes(scratch_.Path("Texts\\readme-en.txt"), "");
    const struct {
        const wchar_t *folder;
        bool holds;
    } cases[] = {
        {L"Foreign", false}, {L"Zip", true}, {L"Texts", false}, {L"Missing", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.holds, plugin::HoldsInstall(At(c.folder).c_str())) << Narrow(c.folder);
    EXPECT_TRUE(plugin::IsOurProgram(Wide(test::InstallPath("zantro.dll")).c_str()));
    EXPECT_FALSE(plugin::IsOurProgram(At(L"Texts\\readme-en.txt").c_str()));
}

// The pair of 200,000 bytes differs in the last byte alone and has equal lengths, so neither the
// sizes nor a first block can tell them apart. For abc and abcd it is the other way round: all the
// bytes of the shorter agree, and the length must decide. A missing file equals nothing.
TEST_F(PluginTest, SameContentsComparesEveryByte)
{
    std::string big(200000, 'x');
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"", "", true}, {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "abcd", false},
        {big, big, true}, {big, big.substr(0, 199999) + "y", false},
    };
    for (const auto &c : cases) {
        test::WriteBytes(scratch_.Path("a"), c.a);
        test::WriteBytes(scratch_.Path("b"), c.b);
        EXPECT_EQ(c.same, plugin::SameContents(At(L"a").c_str(), At(L"b").c_str()))
            << c.a.size() << " and " << c.b.size() << " bytes";
    }
    EXPECT_FALSE(plugin::SameContents(At(L"a").c_str(), At(L"missing").c_str()));
}

// The arguments as Windows' own reading gives them, and as the installer reads them.
TEST(OptionsTest, ArgumentsAreReadAsWindowsReadsThem)
{
    const wchar_t *lines[] = {
        L"setup.exe /S",
        L"\"C:\\my setup\\setup.exe\" /S \"/DB=C:\\Patrol Data\\SarveDB.dat\"",
        L"setup.exe\t/DB=\"C:\\a b\"\\c  x",
        L"setup.exe a\\\\\\\"b c\\\\\"d e\" f\\\\",
        L"setup.exe \"a\"\"b\" \"\" c\\d\\",
        L"setup.exe \"unended quote",
        L"setup.exe \\\\server\\share\\ \"\\\"quoted\\\"\"",
        L"setup.exe    ",
    };
    for (const wchar_t *line : lines) {
        int count = 0;
        LPWSTR *windows = CommandLineToArgvW(line, &count);
        ASSERT_NE(nullptr, windows);
        // The expected list starts with the program's own name, so Next has to give that first
        // too; a caller that wants the options must step past it.
        std::vector<std::string> expected, read;
        for (int i = 0; i < count; ++i)
            expected.push_back(Narrow(windows[i]));
        LocalFree(windows);
        plugin::Arguments arguments(line);
        wchar_t argument[plugin::kTextSize];
        while (arguments.Next(argument))
            read.push_back(Narrow(argument));
        EXPECT_EQ(expected, read) << Narrow(line);
    }
}

// Checks a whole reading at once: the fault, the option it names, the silent switch and the two
// values. A value not given is told from an empty one by its flag, which is how /D= with nothing
// after it is read as a folder given as "".
TEST(OptionsTest, TheCommandLineIsReadOrRefused)
{
    // An unquoted /D= takes the rest of the line, blanks inside included, and loses the blanks at
    // its end. /DB= is known in either case, but /s and /d= are unknown options. A repeated option
    // is named by its second use, /DB=C:\b, while a folder that is not last is named by the /D=
    // itself, even when another /D= follows it.
    const struct {
        const wchar_t *line;
        plugin::OptionsFault fault;
        const char *refused; // the option named
        bool silent;
        const char *database, *folder; // null: not given
    } cases[] = {
        {L"setup.exe", plugin::kOptionsRead, "", false, nullptr, nullptr},
        {L"setup.exe /S /DB=C:\\Patrol\\SarveDB.dat /D=C:\\Tools\\zantro", plugin::kOptionsRead,
         "", true, "C:\\Patrol\\SarveDB.dat", "C:\\Tools\\zantro"},
        // as PowerShell quotes an argument with a blank
        {L"setup.exe /S \"/DB=C:\\Patrol Data\\SarveDB.dat\" /D=C:\\Tools\\zantro",
         plugin::kOptionsRead, "", true, "C:\\Patrol Data\\SarveDB.dat", "C:\\Tools\\zantro"},
        {L"setup.exe /S /DB=\"C:\\Patrol Data\\SarveDB.dat\"", plugin::kOptionsRead, "", true,
         "C:\\Patrol Data\\SarveDB.dat", nullptr},
        {L"setup.exe /S \"/D=C:\\Tools\\zantro\"", plugin::kOptionsRead, "", true, nullptr,
         "C:\\Tools\\zantro"},
        {L"setup.exe /S /D=C:\\Program Files\\zantro  ", plugin::kOptionsRead, "", true, nullptr,
         "C:\\Program Files\\zantro"},
        {L"setup.exe /S /D=", plugin::kOptionsRead, "", true, nullptr, ""},
        {L"setup.exe /NCRC /db=C:\\x.dat", plugin::kOptionsRead, "", false, "C:\\x.dat", nullptr},
        {L"\"C:\\my setup\\setup.exe\" /S", plugin::kOptionsRead, "", true, nullptr, nullptr},
        // refused
        {L"setup.exe /S /D=C:\\x /DB=C:\\Patrol\\SarveDB.dat", plugin::kFolderNotLast,
         "/D=C:\\x", true, nullptr, "C:\\x"},
        {L"setup.exe /S \"/D=C:\\x\" /DB=C:\\y", plugin::kFolderNotLast, "/D=C:\\x", true,
         nullptr, "C:\\x"},
        {L"setup.exe /S /D=C:\\x \"y\"", plugin::kFolderNotLast, "/D=C:\\x", true, nullptr,
         "C:\\x"},
        {L"setup.exe /S /D=C:\\x /D=C:\\y", plugin::kFolderNotLast, "/D=C:\\x", true, nullptr,
         "C:\\x"},
        {L"setup.exe /S /DB=C:\\a /DB=C:\\b", plugin::kRepeatedOption, "/DB=C:\\b", true,
         "C:\\a", nullptr},
        {L"setup.exe /S /S", plugin::kRepeatedOption, "/S", true, nullptr, nullptr},
        {L"setup.exe /S /NCRC /NCRC", plugin::kRepeatedOption, "/NCRC", true, nullptr, nullptr},
        {L"setup.exe /s", plugin::kUnknownOption, "/s", false, nullptr, nullptr},
        {L"setup.exe /S /Q", plugin::kUnknownOption, "/Q", true, nullptr, nullptr},
        {L"setup.exe /S C:\\Patrol\\SarveDB.dat", plugin::kUnknownOption,
         "C:\\Patrol\\SarveDB.dat", true, nullptr, nullptr},
        {L"setup.exe /S \"/DB C:\\x\"", plugin::kUnknownOption, "/DB C:\\x", true, nullptr,
         nullptr},
        {L"setup.exe /S /d=C:\\x", plugin::kUnknownOption, "/d=C:\\x", true, nullptr, nullptr},
        // a /S anywhere is silent, a line refused too: it is refused without a window
        {L"setup.exe /DB=C:\\db\\SarveDB.dat /D=C:\\t\\zantro /S", plugin::kFolderNotLast,
         "/D=C:\\t\\zantro", true, "C:\\db\\SarveDB.dat", "C:\\t\\zantro"},
        {L"setup.exe \"/S\" /DB=C:\\db\\SarveDB.dat", plugin::kOptionsRead, "", true,
         "C:\\db\\SarveDB.dat", nullptr},
        {L"setup.exe /Q /S", plugin::kUnknownOption, "/Q", true, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // New for each case, so no value or flag of the case before can make this one pass.
        plugin::Options options;
        EXPECT_EQ(c.fault, plugin::ReadOptions(c.line, &options)) << Narrow(c.line);
        EXPECT_EQ(c.refused, Narrow(options.fault)) << Narrow(c.line);
        EXPECT_EQ(c.silent, options.silent) << Narrow(c.line);
        // After a refusal the values are not compared, although the table lists them: a caller has
        // only the fault, the option named and the silent switch to go by.
        if (c.fault != plugin::kOptionsRead)
            continue;
        EXPECT_EQ(c.database != nullptr, options.hasDatabase) << Narrow(c.line);
        // A value not given is compared with "", so its buffer has to hold an empty text and not
        // be left unset.
        EXPECT_EQ(c.database ? c.database : "", Narrow(options.database)) << Narrow(c.line);
        EXPECT_EQ(c.folder != nullptr, options.hasFolder) << Narrow(c.line);
        EXPECT_EQ(c.folder ? c.folder : "", Narrow(options.folder)) << Narrow(c.line);
    }
}

// The uninstaller's folder from _?=, which takes the rest of the line: a /S added after the
// entry's UninstallString asks for no window, and is no part of the folder.
TEST(OptionsTest, TheUninstallersFolderLeavesTheSwitchesAfterIt)
{
    // Switches are taken off the end one after another, so /S /S leaves nothing behind. Each needs
    // a blank or a tab before it and must be exactly /S: in zantro/S, /s and /SS the text stays
    // part of the folder. The first _?= starts the folder, so a second one inside a name, as in
    // C:\a_?=b, is kept.
    const struct {
        const wchar_t *after; // what follows "uninstall.exe" on its command line
        const char *folder;
        bool silent;
    } cases[] = {
        {L" _?=C:\\Tools\\zantro", "C:\\Tools\\zantro", false},
        {L" _?=C:\\Tools\\zantro /S", "C:\\Tools\\zantro", true},
        {L" /S _?=C:\\Program Files\\zantro", "C:\\Program Files\\zantro", false},
        {L" _?=C:\\Program Files\\zantro  /S  ", "C:\\Program Files\\zantro", true},
        {L" _?=C:\\Tools\\zantro /S /S", "C:\\Tools\\zantro", true},
        {L" _?=C:\\Tools\\zantro\t/S", "C:\\Tools\\zantro", true},
        {L" _?=C:\\Tools\\zantro/S", "C:\\Tools\\zantro/S", false}, // a folder below it
        {L" _?=C:\\Tools\\zantro /s", "C:\\Tools\\zantro /s", false}, // the installer's own case
        {L" _?=C:\\Tools\\zantro /SS", "C:\\Tools\\zantro /SS", false},
        {L" _?=C:\\a_?=b", "C:\\a_?=b", false},
        {L" /S", "C:\\given", false}, // no _?=: the folder that the installer gives
        {L"", "C:\\given", false},
    };
    for (const auto &c : cases) {
        // The program's own path comes first and in quotes, as on a real command line, and must
        // not be mistaken for the folder.
        const std::wstring line = std::wstring(L"\"C:\\Tools\\zantro\\uninstall.exe\"") + c.after;
        wchar_t folder[plugin::kTextSize];
        EXPECT_EQ(c.silent, plugin::UninstallFolder(line.c_str(), L"C:\\given", folder))
            << Narrow(line.c_str());
        EXPECT_EQ(c.folder, Narrow(folder)) << Narrow(line.c_str());
    }
}

// An option holds 1,023 characters whole: a /DB= or /D= longer than that is refused, never cut
// to a path that would name another file.
TEST(OptionsTest, AnOptionTooLongIsRefusedNotCut)
{
    const std::wstring base = L"C:\\Patrol\\";
    auto fill = [&](size_t length) {
        std::wstring text = base + std::wstring(length - base.size() - 4, L'x') + L".dat";
        return text;
    };
    const struct {
        const char *name;
        std::wstring line;
        plugin::OptionsFault fault;
        size_t length; // of the value read, when read
    } cases[] = {
        {"/DB= of the longest option", L"setup.exe /S /DB=" + fill(1019), plugin::kOptionsRead, 1019},
        {"/DB= a character longer", L"setup.exe /S /DB=" + fill(1020), plugin::kDatabaseTooLong, 0},
        {"/DB= quoted, with blanks", L"setup.exe /S \"/DB=" + fill(1030) + L"      \"",
         plugin::kDatabaseTooLong, 0},
        {"/D= quoted, of the longest option", L"setup.exe /S \"/D=" + fill(1020) + L"\"",
         plugin::kOptionsRead, 1020},
        {"/D= quoted, a character longer", L"setup.exe /S \"/D=" + fill(1021) + L"\"",
         plugin::kFolderTooLong, 0},
        // Unquoted, the folder is read from the line itself, without its /D=.
        {"/D= unquoted with blanks, of the longest", L"setup.exe /S /D=C:\\a b\\" + fill(1016),
         plugin::kOptionsRead, 1023},
        {"/D= unquoted with blanks, longer", L"setup.exe /S /D=C:\\a b\\" + fill(1017),
         plugin::kFolderTooLong, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plugin::Options options;
        EXPECT_EQ(c.fault, plugin::ReadOptions(c.line.c_str(), &options));
        // Holds for the refused lines as well: a value that is too long must not lose the /S read
        // before it.
        EXPECT_TRUE(options.silent);
        // Each line gives one of the two values, so the flag for the database tells which buffer
        // to measure.
        if (c.fault == plugin::kOptionsRead)
            EXPECT_EQ(c.length, (size_t)lstrlenW(options.hasDatabase ? options.database
                                                                      : options.folder));
    }
}

// What a registration leaves under the classes root in a view: a key with values of each
// type, one without values, one below.
void WriteRegistration(const char *classes, REGSAM view, const char *extra)
{
    struct Value {
        const char *key, *name;
        DWORD type;
        std::string data;
    };
    // The lengths are given because a std::string made from a literal alone would stop at the
    // first null, and the nulls are part of the data: Sarver with its terminator is 7 bytes, and
    // the list a, b with its second closing null is 5. An empty name stands for the key's default
    // value.
    const Value values[] = {
        {"CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}", "", REG_SZ, std::string("Sarver\0", 7)},
        {"CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}\\InprocServer32", "ThreadingModel",
         REG_SZ, std::string("Apartment\0", 10)},
        {"CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}\\InprocServer32", extra, REG_BINARY,
         std::string("\0\1\2", 3)},
        {"TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}\\1.0", "FLAGS", REG_DWORD,
         std::string("\x08\0\0\0", 4)},
        {"Zantro.Sarver", "", REG_EXPAND_SZ, std::string("%x%\0", 4)},
        {"Zantro.Sarver.1", "list", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
    };
    for (const auto &value : values) {
        HKEY key;
        std::string path = std::string(classes) + "\\" + value.key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_WRITE | view, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, value.name, 0, value.type,
                                                (const BYTE *)value.data.data(),
                                                (DWORD)value.data.size()));
        RegCloseKey(key);
    }
    // No value stands for this key, so a save that went by values alone would lose it.
    HKEY empty;
    std::string path = std::string(classes) + "\\Zantro.Sarver.1\\Empty";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE | view, nullptr, &empty, nullptr));
    RegCloseKey(empty);
}

TEST_F(PluginTest, TheRegistrationComesBackExactly)
{
    // What an earlier run left in the registry would otherwise be saved as the starting state.
    test::ClearRegistrations();
    std::wstring saved = At(L"registration");
    // Nothing registered: nothing comes back.
    ASSERT_TRUE(plugin::SaveRegistration(saved.c_str()));
    WriteRegistration("Software\\Classes", KEY_WOW64_32KEY, "new");
    EXPECT_TRUE(plugin::Registered());
    ASSERT_TRUE(plugin::RestoreRegistration(saved.c_str()));
    EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
    // A registration in both views (as a ZIP install's), changed by an install, comes back.
    WriteRegistration("Software\\Classes", KEY_WOW64_32KEY, "zip32");
    WriteRegistration("Software\\Classes", KEY_WOW64_64KEY, "zip64");
    std::vector<std::string> before = test::RegistrationEntries(HKEY_CURRENT_USER);
    ASSERT_TRUE(plugin::SaveRegistration(saved.c_str()));
    // Two changes that ask for opposite things: a value added, which a restore that merely writes
    // back the saved values would leave, and a tree deleted, which has to be made again.
    WriteRegistration("Software\\Classes", KEY_WOW64_32KEY, "install");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\Zantro.Sarver.1");
    // Makes sure the changes took effect; if they had not, the comparison after the restore would
    // pass without a restore.
    ASSERT_NE(before, test::RegistrationEntries(HKEY_CURRENT_USER));
    ASSERT_TRUE(plugin::RestoreRegistration(saved.c_str()));
    EXPECT_EQ(before, test::RegistrationEntries(HKEY_CURRENT_USER));
    // Removed by the list of keys, with no file of the component at hand.
    EXPECT_TRUE(plugin::RemoveRegistration());
    EXPECT_FALSE(plugin::Registered());
    EXPECT_EQ(std::vector<std::string>{}, test::RegistrationEntries(HKEY_CURRENT_USER));
    // With no saved file the call must report failure, so that the caller does not take the
    // registration for restored.
    EXPECT_FALSE(plugin::RestoreRegistration(At(L"missing").c_str()));
}

// Under HKEY_LOCAL_MACHINE, which Wine keeps apart for the two views in a 64-bit prefix, each
// view's registration is saved, removed and given back.
TEST_F(PluginTest, EachViewOfTheMachinesClassesIsTakenApart)
{
    test::ClearRegistrations();
    // Each view gets its own number as data. If the two were mixed up on the way through the file,
    // the entries would come back with 32 and 64 exchanged and differ from those before.
    const std::vector<std::pair<REGSAM, const char *>> views = {{KEY_WOW64_32KEY, "32"},
                                                                {KEY_WOW64_64KEY, "64"}};
    for (const auto &view : views) {
        HKEY key;
        std::string path = "Software\\Classes\\Zantro.Sarver";
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                 KEY_WRITE | view.first, nullptr, &key, nullptr));
        // Three bytes: the two digits and the terminator.
        RegSetValueExA(key, "", 0, REG_SZ, (const BYTE *)view.second, 3);
        RegCloseKey(key);
    }
    std::vector<std::string> before = test::RegistrationEntries(HKEY_LOCAL_MACHINE);
    std::wstring saved = At(L"machine");
    ASSERT_TRUE(plugin::SaveRegistration(saved.c_str(), HKEY_LOCAL_MACHINE));
    EXPECT_TRUE(plugin::RemoveRegistration(HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(plugin::Registered(HKEY_LOCAL_MACHINE));
    // Looks into both views by name rather than trusting Registered alone, which is itself under
    // test here.
    for (const auto &view : views)
        EXPECT_FALSE(test::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\Zantro.Sarver",
                                     view.first))
            << view.second;
    ASSERT_TRUE(plugin::RestoreRegistration(saved.c_str(), HKEY_LOCAL_MACHINE));
    EXPECT_EQ(before, test::RegistrationEntries(HKEY_LOCAL_MACHINE));
    // These keys lie outside the scratch folder and would outlive the test.
    test::ClearRegistrations();
}

// A clock that goes on by a millisecond at each look.
DWORD ticks = 0;
// Has the form of GetTickCount, so a search can take it as its clock. Time is then the number of
// looks, and a test of the time bound gives the same result on a slow machine as on a fast one.
DWORD WINAPI Ticking()
{
    return ticks++;
}

// Makes a file last changed the given number of days ago, with the folders it needs. The time is
// set after the contents are written, since the writing itself would stamp the file with the
// present.
void Touch(const std::wstring &path, int daysAgo)
{
    std::wstring folder = path.substr(0, path.rfind(L'\\'));
    MakeFolders(folder);
    test::WriteBytes(Narrow(path), "a\tb\r\n");
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER at = {{now.dwLowDateTime, now.dwHighDateTime}};
    // File times count units of 100 ns: 86,400 seconds of 10,000,000 units make 864,000,000,000 a
    // day. The two halves are joined in a 64-bit number because the subtraction may borrow from
    // the upper one.
    at.QuadPart -= daysAgo * 864000000000ULL;
    FILETIME changed = {at.LowPart, at.HighPart};
    SetFileTime(file, nullptr, nullptr, &changed);
    CloseHandle(file);
}

// Keeps the search's own order, so a comparison with a list checks the sorting as well as what was
// found.
std::vector<std::string> Found(const plugin::Search &search)
{
    std::vector<std::string> found;
    for (int i = 0; i < search.count(); ++i)
        found.push_back(Narrow(search.at(i).path));
    return found;
}

// The expected list runs by age across all the roots: 1, 2, 5, 20 and 30 days. The name matches in
// any case but not with .bak after it, three folders below a root are searched and a fourth is
// not, and the file behind the link, 3 days old, does not appear.
TEST_F(PluginTest, TheSearchFindsTheNewestFirstAndPassesOverLinks)
{
    Touch(At(L"A\\old\\SarveDB.dat"), 30);
    Touch(At(L"A\\new\\sarvedb.DAT"), 1);
    Touch(At(L"A\\1\\2\\3\\SarveDB.dat"), 2);
    Touch(At(L"A\\1\\2\\3\\4\\SarveDB.dat"), 2); // too deep
    Touch(At(L"A\\SarveDB.dat.bak"), 2);
    Touch(At(L"Elsewhere\\SarveDB.dat"), 3);
    Link(At(L"A\\link"), At(L"Elsewhere"));
    // Under Program Files, the copy that Windows redirects to stands for the file.
    std::wstring a = At(L"A"), programs = At(L"Programs"), store = At(L"Store");
    // The copy's place is the store followed by the file's full path without its drive: substr(2)
    // drops the two characters C: and keeps the backslash after them.
    std::wstring copy = store + At(L"Programs\\Patrol\\SarveDB.dat").substr(2);
    Touch(At(L"Programs\\Patrol\\SarveDB.dat"), 10);
    Touch(copy, 5);
    Touch(At(L"Programs\\Other\\SarveDB.dat"), 20);
    // A starting folder that is another one under another name (as Wine's Desktop and
    // Documents may both be the home folder) finds no file twice: here the folder by its
    // host's name, on Wine's drive Z:.
    auto unixName = (char *(CDECL *)(const wchar_t *))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    ASSERT_NE(nullptr, unixName);
    std::wstring again = L"Z:" + Wide(unixName(a.c_str()));
    // A host's name has forward slashes, so /tmp/A would become Z:\tmp\A, the same folder under a
    // path that shares no beginning with the first.
    std::replace(again.begin(), again.end(), L'/', L'\\');
    // If this name led nowhere, no file could be found twice and the test would prove nothing.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(again.c_str())) << Narrow(again);
    plugin::Search search(store.c_str(), 60000);
    // The flag marks a root under Program Files, where the store is consulted. The roots hold
    // pointers into the strings above, which must stay as they are while the search runs.
    const plugin::Search::Root roots[] = {
        {a.c_str(), false}, {programs.c_str(), true}, {again.c_str(), false}};
    search.Run(roots, 3);
    EXPECT_TRUE(search.finished());
    EXPECT_EQ((std::vector<std::string>{
                  Narrow(At(L"A\\new\\sarvedb.DAT")), Narrow(At(L"A\\1\\2\\3\\SarveDB.dat")),
                  Narrow(copy),
                  Narrow(At(L"Programs\\Other\\SarveDB.dat")), Narrow(At(L"A\\old\\SarveDB.dat"))}),
              Found(search));
}

// With four files more than the list can hold, older ones have to give way to newer ones that are
// found later.
TEST_F(PluginTest, AFullListKeepsTheNewest)
{
    // Multiplying by 7 modulo 23 scatters the ages: files 0 to 4 are 1, 8, 15, 22 and 6 days old.
    // As 23 is prime, no age repeats within 23 files in a row, and the order of finding is not the
    // order of age.
    for (int i = 0; i < plugin::kMostFound + 4; ++i)
        Touch(At(L"A\\" + std::to_wstring(i) + L"\\SarveDB.dat"), (i * 7) % 23 + 1);
    plugin::Search search(nullptr, 60000);
    std::wstring a = At(L"A");
    const plugin::Search::Root roots[] = {{a.c_str(), false}};
    search.Run(roots, 1);
    ASSERT_EQ(plugin::kMostFound, search.count());
    std::vector<int> ages;
    for (int i = 0; i < plugin::kMostFound + 4; ++i)
        ages.push_back((i * 7) % 23 + 1);
    // Sorted, the smallest ages come first, so entry i is the age that the i-th newest file must
    // have.
    std::sort(ages.begin(), ages.end());
    for (int i = 0; i < search.count(); ++i) {
        std::string path = Narrow(search.at(i).path);
        // The file's number is the folder name just below A. stoi stops at the backslash after it,
        // so A\4\SarveDB.dat gives 4 and an age of 6 days.
        int n = std::stoi(path.substr(Narrow(At(L"A\\")).size()));
        EXPECT_EQ(ages[i], (n * 7) % 23 + 1) << "the " << i << "th newest is " << path;
    }
}

// The clock moves once per look, so a bound of 100 runs out within a folder of 300 files provided
// that the search looks at the clock while it lists them. Were it to look once per folder, it
// would reach Later and find the file there. The second search, with a bound of 1,000, shows that
// the file can be found.
TEST_F(PluginTest, TheTimeBoundHoldsInsideAFolderAndIsTold)
{
    MakeFolders(At(L"Big"));
    for (int i = 0; i < 300; ++i)
        test::WriteBytes(scratch_.Path("Big\\" + std::to_string(i)), "");
    Touch(At(L"Later\\SarveDB.dat"), 1);
    std::wstring big = At(L"Big"), later = At(L"Later");
    const plugin::Search::Root roots[] = {{big.c_str(), false}, {later.c_str(), false}};
    ticks = 0;
    plugin::Search cut(nullptr, 100, Ticking);
    cut.Run(roots, 2);
    EXPECT_FALSE(cut.finished()) << "a search that ran out of time says so";
    EXPECT_EQ(0, cut.count()) << "the search stopped inside the big folder";
    // The count goes on from the first search otherwise, and the second would not start from the
    // same time.
    ticks = 0;
    plugin::Search whole(nullptr, 1000, Ticking);
    whole.Run(roots, 2);
    EXPECT_TRUE(whole.finished());
    EXPECT_EQ(1, whole.count());
}

// A clock whose first look once a file was found takes three seconds, as one call of the
// platform on a folder of hundreds of thousands of files may.
const plugin::Search *stalled = nullptr;
DWORD WINAPI Stalling()
{
    // The order of the tests matters: ticks is counted only once a file was found, so the first
    // look after that sleeps and later ones do not.
    if (stalled && stalled->count() > 0 && ticks++ == 0)
        Sleep(3000);
    return GetTickCount();
}

TEST_F(PluginTest, TheTimeBoundHoldsWhateverOneCallTakes)
{
    Touch(At(L"First\\SarveDB.dat"), 1);
    Touch(At(L"Later\\SarveDB.dat"), 1);
    std::wstring first = At(L"First"), later = At(L"Later");
    const plugin::Search::Root roots[] = {{first.c_str(), false}, {later.c_str(), false}};
    ticks = 0;
    // On the heap so that the test decides when it ends: the destructor has to run before stalled
    // is cleared.
    auto *search = new plugin::Search(nullptr, 200, Stalling);
    stalled = search;
    DWORD start = GetTickCount();
    // Both the search's own bound and the wait are 200 ms, while the clock holds the thread for
    // 3,000. An answer before 1,500 ms therefore cannot have waited for the stalled look, and the
    // limit leaves room for a slow machine.
    EXPECT_FALSE(search->RunWithin(roots, 2, 200));
    DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 1500u) << "the answer came at its time, not after the stalled call";
    EXPECT_FALSE(search->finished()) << "a search cut short says so";
    EXPECT_EQ(std::vector<std::string>{Narrow(At(L"First\\SarveDB.dat"))}, Found(*search))
        << "what it found before the stalled call";
    // The thread reads stalled until it ends. Clearing the pointer first could make it null
    // between the clock's check and its use. The roots are still in scope here, so the thread can
    // read them up to its end.
    delete search; // waits for its thread
    stalled = nullptr;
}

// The user's folders, moved to scratch ones while the holder lives, as Windows lets a user
// move them: a search of the places then sees only what a test puts there.
class MovedFolders {
public:
    explicit MovedFolders(const std::wstring &root)
    {
        for (const wchar_t *name : kNames) {
            wchar_t value[MAX_PATH] = L"";
            DWORD size = sizeof(value);
            DWORD type = REG_EXPAND_SZ;
            // RRF_NOEXPAND leaves variables such as %USERPROFILE% as they stand. Expanded, they
            // would be written back as fixed paths, and the user's setting would have changed.
            bool had = RegGetValueW(HKEY_CURRENT_USER, kKey, name,
                                    RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type,
                                    value, &size) == ERROR_SUCCESS;
            saved_.push_back({name, had ? value : L"", type, had});
            std::wstring moved = root + L"\\" + name;
            MakeFolders(moved);
            // The size is in bytes with the terminator: a path of 20 characters takes 21 * 2 = 42.
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name, REG_EXPAND_SZ, moved.c_str(),
                            (DWORD)(moved.size() + 1) * sizeof(wchar_t));
        }
    }
    ~MovedFolders()
    {
        for (const auto &folder : saved_) {
            if (folder.had)
                RegSetKeyValueW(HKEY_CURRENT_USER, kKey, folder.name, folder.type,
                                folder.value.c_str(),
                                (DWORD)(folder.value.size() + 1) * sizeof(wchar_t));
            else
                RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, folder.name);
        }
    }

private:
    static constexpr const wchar_t *kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t *kNames[] = {L"Local AppData", L"AppData", L"Desktop",
                                                L"Personal"};
    // had tells a value that was empty from one that did not exist; the two are put back
    // differently.
    struct Saved {
        const wchar_t *name;
        std::wstring value;
        DWORD type;
        bool had;
    };
    std::vector<Saved> saved_;
};

// The plug-in as the installer calls it: a call takes the library already loaded by its name
// without a reference of its own, else loads it, and lets go of it after the call unless the
// plug-in asked to stay; at its end the installer tells each plug-in that stayed, then lets go
// of it.
struct StackItem {
    StackItem *next;
    wchar_t text[1024];
};

// Keeps at most one reference to the library between calls: none while the plug-in has not asked
// to stay, and the one from its loading after that. What a plug-in registers is held in static
// members, so two hosts alive at once would share it, and one's end would be the other's.
class PluginHost {
public:
    PluginHost() : path_(test::InstallDir() + "\\..\\nsis-plugins\\plugin.dll") {}
    ~PluginHost() { End(); }

    // Calls FUNCTION with ARGUMENTS pushed, the first on top; gives what it pushed, the last
    // pushed first.
    std::vector<std::string> Call(const char *function, std::vector<std::wstring> arguments = {})
    {
        // Takes no reference, unlike LoadLibraryA below. A plug-in that stayed is found here, so
        // the number of references does not grow with the calls.
        HMODULE plugin = GetModuleHandleA(path_.c_str());
        if (!plugin)
            plugin = LoadLibraryA(path_.c_str());
        EXPECT_NE(nullptr, plugin) << path_;
        // The function returns a value, so it cannot use a fatal assertion; the failure is
        // recorded and the call given up by hand.
        if (!plugin)
            return {};
        using Function = void(__cdecl *)(HWND, int, wchar_t *, StackItem **, Extra *);
        auto call = (Function)GetProcAddress(plugin, function);
        EXPECT_NE(nullptr, call) << function;
        StackItem *top = nullptr;
        // Goes from the last argument to the first because each push covers the one before: of a
        // and b, b is pushed first and a ends on top.
        for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
            // Allocated with GlobalAlloc because plug-ins of this kind release an item they pop
            // with GlobalFree, and the loop below releases theirs in the same way. An argument is
            // cut to 1,023 characters and the terminator.
            auto *item = (StackItem *)GlobalAlloc(GPTR, sizeof(StackItem));
            lstrcpynW(item->text, argument->c_str(), 1024);
            item->next = top;
            top = item;
        }
        // Registering is the one service offered; the other three pointers are null, so a function
        // that needed them could not be called through this host.
        Extra extra = {nullptr, nullptr, nullptr, Register};
        if (call)
            call(nullptr, 1024, nullptr, &top, &extra);
        std::vector<std::string> pushed;
        // Empties the stack from the top. An argument that the function did not pop comes out here
        // as well, below what it pushed.
        while (top) {
            pushed.push_back(Narrow(top->text));
            StackItem *next = top->next;
            GlobalFree(top);
            top = next;
        }
        // Gives back the reference from LoadLibraryA. If the plug-in registered during this call
        // or an earlier one, that reference is kept for End to release.
        if (plugin != stayed_)
            FreeLibrary(plugin);
        return pushed;
    }
    // The plug-in is told before it is freed, since its callback's code goes with it. Clearing
    // stayed_ makes a second call, such as the destructor's after a test's own, do nothing.
    void End()
    {
        if (!stayed_)
            return;
        unloading_(0);
        FreeLibrary(stayed_);
        stayed_ = nullptr;
    }
    bool Loaded() const { return GetModuleHandleA(path_.c_str()) != nullptr; }
    bool Stayed() const { return stayed_ != nullptr; }

private:
    using Callback = UINT_PTR(__cdecl *)(int);
    // The plug-in finds the members by position, so all four stay, in this order, although one is
    // used. The calling conventions are part of the agreement: a mismatch would upset the stack in
    // a 32-bit process.
    struct Extra {
        void *flags;
        void *executeCodeSegment;
        void *validateFilename;
        int(__stdcall *registerPluginCallback)(HMODULE, Callback);
    };
    // Static because the plug-in gets a plain function pointer, with no object to go with it; that
    // is why what it stores is static as well.
    static int __stdcall Register(HMODULE plugin, Callback callback)
    {
        stayed_ = plugin;
        unloading_ = callback;
        return 0;
    }
    static inline HMODULE stayed_ = nullptr;
    static inline Callback unloading_ = nullptr;
    std::string path_;
};

TEST_F(PluginTest, ThePageListsTheNewestFileFirst)
{
    // A process of 64 bits cannot load a library of 32 bits, so a failure here would say nothing
    // about the plug-in.
    if (sizeof(void *) == 8)
        GTEST_SKIP() << "the plug-in is a 32-bit library";
    // Has to come before the files are made and the plug-in is called, so that the search looks in
    // the scratch folders and not in the real user's.
    MovedFolders moved(At(L"user"));
    std::wstring older = At(L"user\\Personal\\Patrol\\SarveDB.dat"),
                 newer = At(L"user\\AppData\\Patrol\\SarveDB.dat"),
                 newest = At(L"user\\Desktop\\SarveDB.dat");
    Touch(older, 9);
    Touch(newer, 2);
    Touch(newest, 1);
    PluginHost installer;
    std::vector<std::string> popped = installer.Call("FindDatabases");
    // Whether it finished, how many, then each, the newest first; Program Files may hold
    // others, older.
    ASSERT_GE(popped.size(), 5u) << testing::PrintToString(popped);
    EXPECT_EQ("1", popped[0]);
    // The count leaves out itself and the entry before it: with the three files alone, five
    // entries are popped and the second is "3".
    EXPECT_EQ(std::to_string(popped.size() - 2), popped[1]);
    EXPECT_EQ((std::vector<std::string>{Narrow(newest), Narrow(newer), Narrow(older)}),
              std::vector<std::string>(popped.begin() + 2, popped.begin() + 5));
}

// The search's thread may still run in the plug-in when the installer's next call lets go of
// it: the plug-in stays from the search to the installer's end, its search runs once, and at
// the end its thread is gone with it.
TEST_F(PluginTest, ThePluginStaysWhileItsSearchMayRun)
{
    if (sizeof(void *) == 8)
        GTEST_SKIP() << "the plug-in is a 32-bit library";
    MovedFolders moved(At(L"user"));
    Touch(At(L"user\\Personal\\SarveDB.dat"), 2);
    PluginHost installer;
    installer.Call("MachineInstall");
    EXPECT_FALSE(installer.Loaded()) << "a call that starts nothing lets the plug-in go";
    // Kept to compare with the later call: if that searched again, it would put the file added to
    // the Desktop in between at the top of the list.
    std::vector<std::string> first = installer.Call("FindDatabases");
    EXPECT_TRUE(installer.Stayed()) << "the search asks to stay";
    installer.Call("MachineInstall");
    installer.Call("CheckFolder", {At(L"user\\zantro")});
    EXPECT_TRUE(installer.Loaded()) << "the installer's next calls do not let it go";
    Touch(At(L"user\\Desktop\\SarveDB.dat"), 1);
    EXPECT_EQ(first, installer.Call("FindDatabases")) << "the search runs once";
    // Called here and not left to the destructor, so that the test can still look whether the
    // library has gone.
    installer.End();
    EXPECT_FALSE(installer.Loaded()) << "at the end the search's thread has ended";
}

// The order is the order in which the search spends its limited time. The mark "(redirected)" is
// added to roots flagged as Program Files, so that the comparison covers the flag too.
TEST(PlacesTest, PatrolProgramsPlacesComeBeforeTheUsersDocuments)
{
    plugin::Search::Root roots[plugin::kPlaces];
    int count = plugin::Places(roots);
    std::vector<std::string> places;
    for (int i = 0; i < count; ++i)
        places.push_back(Narrow(roots[i].path) + (roots[i].programFiles ? " (redirected)" : ""));
    std::vector<std::string> expected = {
        test::KnownFolder(CSIDL_LOCAL_APPDATA), test::KnownFolder(CSIDL_APPDATA),
        test::KnownFolder(CSIDL_PROGRAM_FILESX86) + " (redirected)"};
    char programs64[MAX_PATH];
    // The length is 0 where the variable is not set. Where it names the same folder as the other
    // Program Files, that place must be listed once.
    DWORD length = GetEnvironmentVariableA("ProgramW6432", programs64, MAX_PATH);
    if (length && test::KnownFolder(CSIDL_PROGRAM_FILESX86) != programs64)
        expected.push_back(std::string(programs64) + " (redirected)");
    expected.push_back(test::KnownFolder(CSIDL_PERSONAL));
    expected.push_back(test::KnownFolder(CSIDL_DESKTOPDIRECTORY));
    EXPECT_EQ(expected, places);
}

// The machine's install, as its package records it in the 64-bit view: its folder, without
// the final backslash, while the folder is there.
TEST_F(PluginTest, TheMachinesInstallIsKnownByItsRecord)
{
    const wchar_t key[] = L"Software\\Pelorin\\zantro";
    // Writes to the 64-bit view by name, so the record lands in the same place whether this test
    // is built for 32 or 64 bits. A failed assertion leaves the lambda alone, and the case goes on
    // to its checks.
    auto record = [&](const wchar_t *folder) {
        HKEY handle;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                                                 &handle, nullptr));
        RegSetValueExW(handle, L"InstallFolder", 0, REG_SZ, (const BYTE *)folder,
                       (lstrlenW(folder) + 1) * sizeof(wchar_t));
        RegCloseKey(handle);
    };
    const std::wstring folder = At(L"Tools\\zantro");
    const struct {
        const char *name;
        std::wstring recorded; // empty: no record
        std::wstring found;
    } cases[] = {
        {"no record", L"", L""},
        {"its folder, as the package writes it", folder + L"\\", folder},
        {"its folder without the backslash", folder, folder},
        {"a folder that is gone", At(L"gone\\"), L""},
        {"a drive's root", L"C:\\", L"C:\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the record of the case before would still be there in the case that has
        // none.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
        if (!c.recorded.empty())
            record(c.recorded.c_str());
        // Filled beforehand so that the comparison below shows the buffer being emptied when no
        // install is found.
        wchar_t found[MAX_PATH] = L"stale";
        EXPECT_EQ(!c.found.empty(), plugin::MachineInstall(found));
        EXPECT_EQ(Narrow(c.found), Narrow(found));
    }
    // The inner key goes first, since RegDeleteKeyExW does not delete a key that has others below
    // it.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Pelorin", KEY_WOW64_64KEY, 0);
}

// The machine's install is no folder for a user's own: neither its folder, however it is
// spelled, nor one inside it; a folder beside it is.
TEST_F(PluginTest, TheMachinesFolderIsNoFolderForAUsersInstall)
{
    const wchar_t key[] = L"Software\\Pelorin\\zantro";
    const std::wstring machine = At(L"Machine\\zantro");
    // CreateDirectoryW makes one level at a time, so the outer folder comes first.
    CreateDirectoryW(At(L"Machine").c_str(), nullptr);
    CreateDirectoryW(machine.c_str(), nullptr);
    // The answer 4 covers the recorded folder and everything tried below it, in whatever spelling.
    // The folder above is accepted, so the test of containment goes one way. The last case shows
    // that a record counts only while its folder exists: gone matches the record and is still
    // accepted.
    const struct {
        const char *name;
        std::wstring recorded; // empty: no record
        std::wstring given;
        int fault;
    } cases[] = {
        {"the machine's folder", machine + L"\\", machine, 4},
        {"spelled otherwise", machine + L"\\", At(L"Machine\\.\\ZANTRO\\"), 4},
        {"in its long form", machine + L"\\", L"\\\\?\\" + machine, 4},
        {"a folder inside it", machine + L"\\", machine + L"\\mine", 4},
        {"a folder beside it", machine + L"\\", At(L"Machine\\mine"), 0},
        {"the folder above it", machine + L"\\", At(L"Machine"), 0},
        {"no machine's install", L"", machine, 0},
        {"a record of a folder that is gone", At(L"gone\\"), At(L"gone"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
        if (!c.recorded.empty()) {
            HKEY handle;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                                     KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                                                     &handle, nullptr));
            RegSetValueExW(handle, L"InstallFolder", 0, REG_SZ, (const BYTE *)c.recorded.c_str(),
                           (DWORD)(c.recorded.size() + 1) * sizeof(wchar_t));
            RegCloseKey(handle);
        }
        wchar_t result[plugin::kTextSize];
        EXPECT_EQ(c.fault, plugin::CheckFolder(c.given.c_str(), result));
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Pelorin", KEY_WOW64_64KEY, 0);
}

TEST_F(PluginTest, EachFileFoundIsDescribedByItsLinesAndLastChange)
{
    // A line is what an ending closes, plus any text left after the last one: a CR LF b has two.
    // In CR CR LF LF the first CR, the pair and the last LF make three. With 65,535 letters before
    // it, the CR is byte 65,536 and what follows begins the next 64 KiB: an LF there belongs to
    // the CR, giving 2, and a second CR does not, giving 3.
    const struct {
        std::string bytes;
        DWORD lines;
    } cases[] = {
        {"", 0}, {"a", 1}, {"a\r\n", 1}, {"a\r\nb", 2}, {"a\nb\n", 2}, {"\r\n\r\n\r\n", 3},
        {std::string(70000, 'x') + "\n" + std::string(70000, 'y'), 2},
        // A CR alone ends a line too, and a CR LF once, also across the pieces read.
        {"a\rb\rc\r", 3}, {"a\rb", 2}, {"\r\r\n\n", 3}, {"a\n\rb\r\n", 3},
        {std::string(65535, 'x') + "\r\ny", 2}, {std::string(65535, 'x') + "\r\ry", 3},
        {std::string(100, 'x') + "\r" + std::string(100, 'y') + "\r\n" + std::string(100, 'z'), 3},
    };
    for (const auto &c : cases) {
        test::WriteBytes(scratch_.Path("SarveDB.dat"), c.bytes);
        // No case has 99 lines, so a count that was never written would show.
        DWORD lines = 99;
        wchar_t changed[64];
        ASSERT_TRUE(plugin::DescribeFile(At(L"SarveDB.dat").c_str(), &lines, changed, 64));
        EXPECT_EQ(c.lines, lines) << c.bytes.size() << " bytes";
        // Only the year is looked for, which leaves the order and form of the date open. The file
        // was written a moment ago, so its last change is in the current year.
        SYSTEMTIME now;
        GetLocalTime(&now);
        EXPECT_NE(std::string::npos, Narrow(changed).find(std::to_string(now.wYear)))
            << Narrow(changed);
    }
    DWORD lines;
    wchar_t changed[64];
    EXPECT_FALSE(plugin::DescribeFile(At(L"missing").c_str(), &lines, changed, 64));
}

} // namespace

// The finish page's policy line stands where the browser finds no helper of zantro's: a policy
// of the computer's or the user's hides the user's, and the machine's install registers none
// for that browser (in either view of the registry).
TEST_F(PluginTest, AHelperIsHiddenOnlyWhereTheMachineHasNone)
{
    test::ScratchMachineHive machine;
    const char chromePolicy[] = "Software\\Policies\\Google\\Chrome";
    const char edgeHost[] = "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.pelorin.zantro";
    const char chromeHost[] = "Software\\Google\\Chrome\\NativeMessagingHosts\\com.pelorin.zantro";
    // A null name makes the key with no value in it, which is how a helper is put in place here:
    // the cases treat the key's presence as enough.
    auto set = [](HKEY root, const char *key, REGSAM view, const char *name, DWORD value) {
        HKEY handle;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                                 nullptr, &handle, nullptr));
        if (name)
            RegSetValueExA(handle, name, 0, REG_DWORD, (const BYTE *)&value, sizeof(value));
        RegCloseKey(handle);
    };
    // A userHosts of 0 forbids the user's helpers and 1 allows them. Being hidden takes a policy
    // of 0 under either root together with no machine helper for the browser asked about, so
    // Edge's key leaves Chrome's helper hidden.
    const struct {
        const char *name;
        HKEY policyRoot; // nullptr: no policy
        DWORD userHosts;
        const char *machineHost;
        REGSAM view;
        bool hidden;
    } cases[] = {
        {"no policy", nullptr, 0, nullptr, 0, false},
        {"the computer's policy", HKEY_LOCAL_MACHINE, 0, nullptr, 0, true},
        {"the user's policy", HKEY_CURRENT_USER, 0, nullptr, 0, true},
        {"a policy that allows them", HKEY_LOCAL_MACHINE, 1, nullptr, 0, false},
        {"the machine's helper, 64-bit view", HKEY_LOCAL_MACHINE, 0, chromeHost, KEY_WOW64_64KEY, false},
        {"the machine's helper, 32-bit view", HKEY_LOCAL_MACHINE, 0, chromeHost, KEY_WOW64_32KEY, false},
        {"the machine's helper for another browser", HKEY_LOCAL_MACHINE, 0, edgeHost, KEY_WOW64_64KEY, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what any case may have set, under both roots and in both views, so that the order
        // of the cases does not matter.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            RegDeleteTreeA(root, chromePolicy);
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
            for (const char *host : {chromeHost, edgeHost})
                RegDeleteKeyExA(HKEY_LOCAL_MACHINE, host, view, 0);
        if (c.policyRoot)
            set(c.policyRoot, chromePolicy, 0, "NativeMessagingUserLevelHosts", c.userHosts);
        if (c.machineHost)
            set(HKEY_LOCAL_MACHINE, c.machineHost, c.view, nullptr, 0);
        EXPECT_EQ(c.hidden, plugin::HelperHidden(plugin::kChrome));
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, chromePolicy);
    RegDeleteKeyA(HKEY_CURRENT_USER, chromePolicy);
}

// A long path on a page: its beginning and its end, the folder's own name whole, with "…"
// between, in as many characters as the page gives it; a short one whole.
TEST(ShortenPathTest, ALongPathKeepsItsBeginningAndItsEnd)
{
    // 31 characters, then 150 letters x, then 16 for \Programs\zantro: 197 in all, with one folder
    // name that is far longer than the room given.
    const std::wstring deep = L"C:\\Users\\someone\\AppData\\Local\\" + std::wstring(150, L'x') +
                              L"\\Programs\\zantro";
    // The end gets about twice the room of the beginning. The letters y have no backslash to cut
    // at and fill the limit: 9 + 1 + 20 = 30. The other two stay below it because a cut moves to a
    // backslash: 11 + 1 + 22 = 34 of 36, and 17 + 1 + 40 = 58 of 60.
    const struct {
        std::wstring path;
        int most;
        std::wstring shown;
    } cases[] = {
        {L"C:\\zantro", 40, L"C:\\zantro"},
        {L"C:\\Program Files\\Pelorin Company Tools\\Patrol Add-ons\\zantro", 36,
         L"C:\\Program \u2026\\Patrol Add-ons\\zantro"},
        {deep, 60, L"C:\\Users\\someone\\\u2026" + std::wstring(24, L'x') + L"\\Programs\\zantro"},
        {std::wstring(200, L'y'), 30, std::wstring(9, L'y') + L"\u2026" + std::wstring(20, L'y')},
    };
    for (const auto &c : cases) {
        wchar_t shown[plugin::kTextSize];
        plugin::ShortenPath(c.path.c_str(), c.most, shown);
        EXPECT_EQ(Narrow(c.shown), Narrow(shown)) << Narrow(c.path);
        // The limit counts the "…" as a character of its own, and the terminator is not part of
        // it.
        EXPECT_LE(lstrlenW(shown), c.most);
    }
}
