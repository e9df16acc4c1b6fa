// Robustness of the component in-process: every bad state of the settings record and the
// database as one table, bad input to the dispatch road, and many load and unload cycles.
#include "support.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <functional>

namespace {

// Drives the component through bad states and checks what shows outside it: the message boxes and
// the exact bytes of the database. The first test crosses every registry state with every database
// state and lets AddOnce make the call on a fresh load, so the expected message is the registry
// state's if it has one and the database's otherwise. The second sends malformed arguments through
// Invoke, then makes one good call. The third compares handle and memory figures over repeated
// loads. In all three the object must be released before its component goes out of scope.
const char kOpenRegistry[] = "failed to open registory";
// The watcher's texts are compared whole with these strings, so the spelling must match what the
// component shows.
const char kQueryRegistry[] = "failed to query registory";
const char kOpenDatabase[] = "failed to open SarveDB.dat";
const char kSeekDatabase[] = "failed to move file pointer to end of SarveDB.dat";
const char kWriteDatabase[] = "failed to write SarveDB.dat";
// Longer than the room left on the small file system of the short-write state.
const wchar_t kTitle[] = L"a title of some length";
// The bytes one call adds for kTitle, "u", 1 and 2, 30 in all. Change it together with the
// arguments in AddOnce and in the two tests below that call the component themselves.
const std::string kEntry = "a title of some length\tu\t1\t2\r\n";

// Stores exactly the bytes given, so a caller that wants a terminated string must append the NUL
// itself; that is how the table makes values with and without one.
void SetValue(DWORD type, const std::string &data)
{
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    RegSetValueExA(key, "SarveDB_Path", 0, type, (const BYTE *)data.data(), (DWORD)data.size());
    RegCloseKey(key);
}

// Reads the size from the directory data without opening the file, which suits files too large to
// load.
ULONGLONG Size(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    // The cast comes first because a 32-bit value cannot be shifted by 32. For 4 GiB + 4 KiB the
    // high half is 1 and the low half 4096, giving 4294971296.
    return (ULONGLONG)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

// One call of AddRoundList on a newly loaded component, as a browser page makes it.
void AddOnce()
{
    test::Component component;
    ISarver *sarver = component.CreateSarver();
    // A failed ASSERT leaves only this function; the calling loop goes on to its own checks.
    ASSERT_NE(nullptr, sarver);
    test::Bstr t(kTitle), u(L"u");
    // S_OK is expected even in the bad states: a failure shows as a message box, not in the return
    // value.
    EXPECT_EQ(S_OK, sarver->AddRoundList(t.get(), u.get(), 1, 2));
    sarver->Release();
}

// One state of the settings record: how it is made, and the message it gives by itself
// (null: it names the database, whose state then decides).
struct RegistryState {
    const char *name;
    std::function<void(const std::string &database)> make;
    const char *message;
};

// One state of the database: its path and how it is made, what a call shows, and the bytes
// it holds afterwards (null: a database too large to read back, whose size must stay).
struct DatabaseState {
    const char *name;
    std::function<std::string(const test::ScratchFolder &)> make; // gives the path; "" skips
    const char *message;
    // Given the bytes read before the call, so one rule serves files with different contents. It
    // applies only when the registry state lets the call reach the database.
    std::function<std::string(const std::string &before)> after;
};

TEST(RobustnessTest, EveryBadStateGivesOneMessageAndExactBytes)
{
    // 3 + 1020 = 1023 characters, so with its NUL the value is 1024 bytes, the longest the
    // component is expected to read. It then fails at opening the file; one more "x" makes 1025
    // and the query itself must fail.
    const std::string longPath = "C:\\" + std::string(1020, 'd');
    const RegistryState registry[] = {
        {"no key", [](const std::string &) {}, kOpenRegistry},
        {"no value",
         [](const std::string &) {
             HKEY key;
             RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", &key);
             RegCloseKey(key);
         },
         kQueryRegistry},
        {"empty value", [](const std::string &) { SetValue(REG_SZ, std::string(1, '\0')); },
         kOpenDatabase},
        {"no NUL", [](const std::string &db) { SetValue(REG_BINARY, db); }, kQueryRegistry},
        {"1024 bytes", [&](const std::string &) { SetValue(REG_SZ, longPath + '\0'); },
         kOpenDatabase},
        {"1025 bytes", [&](const std::string &) { SetValue(REG_SZ, longPath + "x" + '\0'); },
         kQueryRegistry},
        {"another type", [](const std::string &db) { SetValue(REG_EXPAND_SZ, db + '\0'); },
         nullptr},
        {"read-only key",
         [](const std::string &db) {
             // The value has to be written first, while the key still grants write access.
             SetValue(REG_SZ, db + '\0');
             // Everyone may read the key, nobody may change it.
             SECURITY_DESCRIPTOR descriptor;
             InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
             BYTE aclBuffer[256];
             PACL acl = (PACL)aclBuffer;
             InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION);
             SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
             PSID everyone;
             AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                      &everyone);
             // The list holds this one entry, and what no entry grants is refused, so writing is
             // denied without a deny entry. As the state has no message of its own, the component
             // must manage with read access.
             AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
             SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
             HKEY key;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", 0,
                           KEY_ALL_ACCESS, &key);
             RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
             RegCloseKey(key);
             // The access list holds its own copy of the SID, so it can be freed here.
             FreeSid(everyone);
         },
         nullptr},
        {"plain path", [](const std::string &db) { SetValue(REG_SZ, db + '\0'); }, nullptr},
    };
    auto same = [](const std::string &before) { return before; };
    auto appended = [](const std::string &before) { return before + kEntry; };
    const DatabaseState databases[] = {
        {"missing", [](const test::ScratchFolder &f) { return f.Path("missing.dat"); },
         kOpenDatabase, [](const std::string &) { return std::string("<missing>"); }},
        {"a directory",
         [](const test::ScratchFolder &f) {
             CreateDirectoryA(f.Path("dir.dat").c_str(), nullptr);
             return f.Path("dir.dat");
         },
         kOpenDatabase, [](const std::string &) { return std::string("<missing>"); }},
        {"may not be written",
         [](const test::ScratchFolder &) {
             // The odd files are prepared outside the test and shared by all registry states, so
             // each call must leave them as it found them for the next one.
             return test::Exists(test::OddFile("readonly.dat")) ? test::OddFile("readonly.dat") : "";
         },
         kOpenDatabase, same},
        {"0 bytes",
         [](const test::ScratchFolder &f) {
             test::WriteBytes(f.Path("empty.dat"), "");
             return f.Path("empty.dat");
         },
         nullptr, appended},
        {"no final line end",
         [](const test::ScratchFolder &f) {
             // The last line is left open, so the component must close it before adding its own:
             // the expected result is these bytes, "\r\n", then kEntry. The 0-byte file above gets
             // no such line end.
             test::WriteBytes(f.Path("open.dat"), "a\tb\t0\t0");
             return f.Path("open.dat");
         },
         nullptr, [](const std::string &before) { return before + "\r\n" + kEntry; }},
        {"full device", [](const test::ScratchFolder &) { return std::string("Z:\\dev\\full"); },
         kWriteDatabase, [](const std::string &) { return std::string(); }},
        {"short write",
         [](const test::ScratchFolder &) {
             // Only part of the entry fits, yet the file must end with its former bytes: whatever
             // was written has to be taken off again.
             std::string path = test::OddFile("tiny\\SarveDB.dat");
             return test::Exists(path) ? path : "";
         },
         kWriteDatabase, same},
        {"4 GiB + 4 KiB on a full file system",
         [](const test::ScratchFolder &) {
             // The low 32 bits of this size are 4096, so code that looked at them alone would take
             // the file for a small one.
             std::string path = test::OddFile("tiny\\big.dat");
             return test::Exists(path) ? path : "";
         },
         kSeekDatabase, nullptr},
        {"exactly 4 GiB on a full file system",
         [](const test::ScratchFolder &) {
             // Here the low 32 bits are 0, the same as for an empty file.
             std::string path = test::OddFile("tiny\\exact.dat");
             return test::Exists(path) ? path : "";
         },
         kSeekDatabase, nullptr},
    };
    // Held open by another opener, for reading and for writing.
    for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
        for (const RegistryState &r : registry) {
            test::ScratchUserHive hive;
            test::ScratchFolder folder;
            std::string path = folder.Path("held.dat");
            test::WriteBytes(path, "kept\r\n");
            r.make(path);
            // This handle shares both reading and writing, so the expected refusal comes from the
            // sharing that the component's own open allows.
            HANDLE held = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
            test::MessageBoxWatcher watcher;
            AddOnce();
            CloseHandle(held);
            SCOPED_TRACE(std::string(r.name) + " / held for " +
                         (access == GENERIC_READ ? "reading" : "writing"));
            // Exactly one box: a registry failure ends the call before the database is tried, and
            // every other state ends at the open.
            EXPECT_EQ(std::vector<std::string>{r.message ? r.message : kOpenDatabase},
                      watcher.Texts());
            EXPECT_EQ("kept\r\n", test::ReadBytes(path));
        }
    }
    for (const RegistryState &r : registry) {
        for (const DatabaseState &d : databases) {
            SCOPED_TRACE(std::string(r.name) + " / " + d.name);
            test::ScratchUserHive hive;
            test::ScratchFolder folder;
            // Made before the registry state, which needs the path to store.
            std::string path = d.make(folder);
            if (path.empty())
                continue; // a state the host could not make (see odd_files.sh)
            const bool device = path == "Z:\\dev\\full"; // reads as endless zeros
            // An empty function is the mark for a huge file. The full device therefore carries a
            // function too, though its result is never compared.
            const bool huge = !d.after;                   // too large to read back
            std::string before = device || huge ? "" : test::ReadBytes(path);
            ULONGLONG hugeSize = huge ? Size(path) : 0;
            r.make(path);
            test::MessageBoxWatcher watcher;
            AddOnce();
            // The registry is consulted first, so its message hides the database's. With neither,
            // the list stays empty and no box may appear.
            const char *message = r.message ? r.message : d.message;
            std::vector<std::string> expected;
            if (message)
                expected.push_back(message);
            EXPECT_EQ(expected, watcher.Texts());
            if (huge)
                EXPECT_EQ(hugeSize, Size(path)) << "never cut down";
            else if (!device)
                EXPECT_EQ(r.message ? before : d.after(before), test::ReadBytes(path));
        }
    }
}

// The dispatch road with bad input: the platform's codes, no crash, nothing written.
// Where the platform's own type information chooses among its DISP_E_ codes, any of them
// will do.
const HRESULT kAnyDispatchError = (HRESULT)0x8002FFFF;

TEST(RobustnessTest, BadDispatchInputIsRefused)
{
    ASSERT_EQ(0u, test::Regsvr32("/s"));

    test::ScratchUserHive hive;
    test::ScratchFolder folder;
    std::string database = test::NewDatabase(folder);
    test::MessageBoxWatcher watcher;
    {
        test::Component component;
        ISarver *sarver = component.CreateSarver();
        ASSERT_NE(nullptr, sarver);

        test::Bstr title(kTitle), url(L"u");
        // A variable of its own, because the by-reference case needs the address of an IDispatch
        // pointer that is still valid during Invoke.
        IDispatch *self = sarver;
        auto good = [&](VARIANT *args) {
            test::AddRoundListArgs(args, title.get(), url.get(), 1, 2);
        };
        // Declared outside the case that uses it: params keeps a pointer to it after the lambda
        // has returned.
        DISPID named = 0;
        const struct {
            const char *name;
            std::function<void(VARIANT *args, DISPPARAMS &params)> spoil;
            DISPID member;
            HRESULT expected;
        } cases[] = {
            {"three arguments", [](VARIANT *, DISPPARAMS &p) { p.cArgs = 3; }, 1,
             DISP_E_BADPARAMCOUNT},
            {"five arguments", [](VARIANT *, DISPPARAMS &p) { p.cArgs = 5; }, 1, kAnyDispatchError},
            {"no arguments", [](VARIANT *, DISPPARAMS &p) { p.cArgs = 0; }, 1,
             DISP_E_BADPARAMCOUNT},
            {"an object for a string",
             [&](VARIANT *a, DISPPARAMS &) { V_VT(&a[3]) = VT_DISPATCH, V_DISPATCH(&a[3]) = self; },
             1, DISP_E_TYPEMISMATCH},
            {"text for a number",
             [&](VARIANT *a, DISPPARAMS &) { V_VT(&a[1]) = VT_BSTR, V_BSTR(&a[1]) = title.get(); },
             1, DISP_E_TYPEMISMATCH},
            {"an array for a number",
             [](VARIANT *a, DISPPARAMS &) { V_VT(&a[0]) = VT_ARRAY | VT_I4, V_ARRAY(&a[0]) = nullptr; },
             1, DISP_E_TYPEMISMATCH},
            {"a number by reference to an object",
             [&](VARIANT *a, DISPPARAMS &) {
                 V_VT(&a[0]) = VT_BYREF | VT_DISPATCH, V_DISPATCHREF(&a[0]) = &self;
             },
             1, DISP_E_TYPEMISMATCH},
            {"unknown member", [](VARIANT *, DISPPARAMS &) {}, 2, DISP_E_MEMBERNOTFOUND},
            {"member 0", [](VARIANT *, DISPPARAMS &) {}, 0, DISP_E_MEMBERNOTFOUND},
            {"a named argument of no such name",
             [&](VARIANT *, DISPPARAMS &p) {
                 named = 99;
                 p.rgdispidNamedArgs = &named;
                 p.cNamedArgs = 1;
             },
             1, kAnyDispatchError},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // Dispatch arguments run backwards: args[3] is the title and args[0] the last number.
            // The fifth slot is filled below so that the case with cArgs = 5 reads a valid
            // VARIANT.
            VARIANT args[5];
            // Rebuilt for each case, so one case's damage does not reach the next. The cases put
            // in borrowed strings and pointers, hence no VariantClear afterwards.
            good(args);
            V_VT(&args[4]) = VT_I4, V_I4(&args[4]) = 9;
            DISPPARAMS params = {args, nullptr, 4, 0};
            c.spoil(args, params);
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO error = {};
            UINT argError = 99;
            HRESULT hr = sarver->Invoke(c.member, IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                        &error, &argError);
            // The marker stands for a whole family of codes: a failure whose facility is
            // FACILITY_DISPATCH. DISP_E_BADPARAMCOUNT, 0x8002000E, would pass, having the top bit
            // set and facility 2.
            if (c.expected == kAnyDispatchError)
                EXPECT_TRUE(FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_DISPATCH) << std::hex << hr;
            else
                EXPECT_EQ(c.expected, hr);
            EXPECT_EQ("", test::ReadBytes(database)) << "nothing written";
        }

        // No parameter block at all.
        EXPECT_NE(S_OK, sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr,
                                       nullptr, nullptr));
        EXPECT_EQ("", test::ReadBytes(database));

        // No result, error or argument-error slots: the call is made all the same.
        VARIANT args[4];
        good(args);
        DISPPARAMS params = {args, nullptr, 4, 0};
        EXPECT_EQ(S_OK, sarver->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                       nullptr, nullptr));
        // The first write of the test. An exact match also shows that the refused calls left
        // nothing behind and that the reversed arguments arrived in order.
        EXPECT_EQ(kEntry, test::ReadBytes(database));
        sarver->Release();
    }
    EXPECT_EQ(std::vector<std::string>{}, watcher.Texts());
    EXPECT_EQ(0u, test::Regsvr32("/u /s"));
}

struct ProcessFigures {
    DWORD handles;
    SIZE_T committed;
};

// GetCurrentProcess gives a pseudo handle that needs no closing, so measuring does not add to the
// count it reads.
ProcessFigures Figures()
{
    ProcessFigures figures = {};
    GetProcessHandleCount(GetCurrentProcess(), &figures.handles);
    PROCESS_MEMORY_COUNTERS memory = {};
    // The call needs the structure's size filled in beforehand.
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    figures.committed = memory.PagefileUsage;
    return figures;
}

TEST(RobustnessTest, LoadAndUnloadCyclesStayFlat)
{
    test::ScratchUserHive hive;
    test::ScratchFolder folder;
    std::string database = test::NewDatabase(folder);
    const int cycles = 500;
    ProcessFigures first = {}, last = {};
    for (int cycle = 0; cycle < cycles; cycle++) {
        {
            test::Component component;
            ASSERT_NE(nullptr, component.module);
            ISarver *sarver = component.CreateSarver();
            ASSERT_NE(nullptr, sarver);
            test::Bstr t(kTitle), u(L"u");
            sarver->AddRoundList(t.get(), u.get(), 1, 2);
            UINT count;
            sarver->GetTypeInfoCount(&count);
            sarver->Release();
            // Asked after the Release, when no object may still be counted.
            EXPECT_EQ(S_OK, component.DllCanUnloadNow());
        }
        // Checked outside the block, once the component is gone. A module still loaded would turn
        // the next cycle into mere reuse, and the figures would prove nothing.
        EXPECT_EQ(nullptr, GetModuleHandleA(test::InstallPath(test::kBitness.componentFile).c_str()));
        if (cycle == 10)
            first = Figures(); // after the platform's own first-use allocations
        // Overwritten in each cycle, so after the loop it holds the figures of cycle 499.
        last = Figures();
    }
    printf("handles: %lu after cycle 10, %lu after cycle %d\n", first.handles, last.handles,
           cycles);
    printf("committed bytes: %lu after cycle 10, %lu after cycle %d\n",
           (unsigned long)first.committed, (unsigned long)last.committed, cycles);
    // 489 cycles lie between the two measurements, so a single handle lost per cycle would far
    // exceed the margin of 2.
    EXPECT_LE(last.handles, first.handles + 2);
    // 512 KiB over 489 cycles tolerates about 1 KB a cycle; a larger steady loss fails.
    EXPECT_LE(last.committed, first.committed + 512 * 1024);
    // The calls' results are not checked in the loop; this catches a lost or doubled entry
    // instead: 500 × 30 = 15000 bytes.
    EXPECT_EQ((size_t)cycles * kEntry.size(), test::ReadBytes(database).size());
}

} // namespace
