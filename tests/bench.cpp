// bench [--quick] [--early-only]: what one patrol entry costs on each road a caller takes, against the floor
// (the same platform calls with nothing around them), in microseconds per call. Prints a
// table, then one figure a line. It measures; it judges nothing.
#include "support.h"

#include "../installer/folders.h"
#include "../installer/keys.h"
#include "../installer/options.h"
#include "../installer/plan.h"
#include "../installer/run.h"
#include "../installer/search.h"
#include "../installer/steps.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

int rounds = 41;
int calls = 300;

double Now()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1e6 / (double)frequency.QuadPart;
}

double Median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// Microseconds per call of each road, round by round. The rounds of all roads take turns, so
// that a slow moment of the machine falls on all of them, in forward order and then backward,
// so that no road always follows the same one. A first round, not counted, warms the caches.
// A road may need its own state, made before each of its rounds and not timed.
struct Road {
    std::function<void()> call;
    std::function<void()> before;
    Road(std::function<void()> call, std::function<void()> before = [] {})
        : call(std::move(call)), before(std::move(before))
    {
    }
};

struct Rounds {
    std::vector<std::vector<double>> figures;

    // The median of a road's rounds.
    double PerCall(size_t road) const { return Median(figures[road]); }

    // The median of the road's rounds each divided by the other road's round next to it in
    // time: steadier than a ratio of medians where the machine's pace drifts.
    double Ratio(size_t road, size_t other) const
    {
        std::vector<double> ratios;
        for (size_t round = 0; round < figures[road].size(); round++)
            ratios.push_back(figures[road][round] / figures[other][round]);
        return Median(ratios);
    }
};

Rounds Measure(int count, const std::vector<Road> &roads)
{
    Rounds result;
    result.figures.resize(roads.size());
    for (int round = -1; round < rounds; round++) {
        for (size_t turn = 0; turn < roads.size(); turn++) {
            size_t road = round % 2 ? roads.size() - 1 - turn : turn;
            roads[road].before();
            double start = Now();
            for (int i = 0; i < count; i++)
                roads[road].call();
            if (round >= 0)
                result.figures[road].push_back((Now() - start) / count);
        }
    }
    return result;
}

const char kLine[] = "Example Domain\thttp://example.com/\t1\t0\r\n";

// One entry by the platform's calls alone.
void FloorEntry()
{
    HKEY key;
    char path[1024];
    DWORD size = sizeof(path);
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", 0, KEY_READ, &key);
    RegQueryValueExA(key, "SarveDB_Path", nullptr, nullptr, (BYTE *)path, &size);
    RegCloseKey(key);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written;
    WriteFile(file, kLine, sizeof(kLine) - 1, &written, nullptr);
    CloseHandle(file);
}

// Busy blocks over every heap of the process.
long HeapBlocks()
{
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    long blocks = 0;
    for (DWORD i = 0; i < count && i < 256; i++) {
        PROCESS_HEAP_ENTRY entry = {};
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                blocks++;
        }
        HeapUnlock(heaps[i]);
    }
    return blocks;
}

void Truncate(const std::string &path)
{
    test::WriteBytes(path, "");
}

// A JScript loop of n entries in cscript.exe; the script reports its own milliseconds.
double ScriptPerEntry(const test::ScratchFolder &folder, const std::string &database,
                      const std::string &body, int n)
{
    std::string script = "var n = " + std::to_string(n) + ";\r\n" + body +
                         "WScript.Echo(String(elapsed));\r\n";
    test::WriteBytes(folder.Path("loop.js"), script);
    std::vector<double> figures;
    for (int round = 0; round < std::min(rounds, 3); round++) {
        Truncate(database);
        test::RunResult run = test::Run("cscript.exe //nologo " + folder.Path("loop.js"));
        figures.push_back(atof(run.output.c_str()) * 1000.0 / n);
    }
    return Median(figures);
}

// A list of count lines as a patrol program keeps them, its titles in code page 932, written
// once to a file of its own; gives its path.
// One page of a shop's list: every address of one site, of one length, so that each shares the
// first and the last bytes of another of the shop's pages. A list holds the even ones.
std::string ShopPage(int id)
{
    return "https://shop.example.com/category/items/detail.php?id=" + std::to_string(1000000 + id) +
           "&ref=patrol";
}

// A list of count entries: pages of many kinds, or with oneSite, each of the shop's pages.
std::string WriteList(const test::ScratchFolder &folder, int count, bool oneSite = false)
{
    std::string path =
        folder.Path((oneSite ? "shop-" : "list-") + std::to_string(count) + ".dat");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string piece;
    for (int i = 0; i < count; i++) {
        // 巡回の記録 (the record of a patrol), then its number.
        piece += "\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e " + std::to_string(i) +
                 " \x83\x79\x81\x5b\x83\x57\t" +
                 (oneSite ? ShopPage(2 * i)
                          : "http://example.com/patrol/" + std::to_string(i) +
                                "/index.html?from=list") +
                 "\t1\t0\r\n";
        if (piece.size() > (1 << 20) || i == count - 1) {
            DWORD written;
            WriteFile(file, piece.data(), (DWORD)piece.size(), &written, nullptr);
            piece.clear();
        }
    }
    CloseHandle(file);
    return path;
}

// Cuts the file back to the size given, which an append made it outgrow.
void CutBack(const std::string &path, LONGLONG size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = size;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
}

// The floor of a check: the file read once, in the host's pieces.
void ReadOnce(const std::string &path)
{
    static char piece[256 * 1024];
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD read;
    while (ReadFile(file, piece, sizeof(piece), &read, nullptr) && read)
        ;
    CloseHandle(file);
}

long FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (long)data.nFileSizeLow;
}

const char kMessage[] =
    R"({"title": "Example Domain", "url": "http://example.com/", "sw": 1, "depth": 0, "again": true})";

// The installer, silent, as a standard user runs it, and its uninstaller: seconds of each, the
// median of the rounds. Searching, the installer is given no database and finds it in the
// user's Documents.
void InstallerSeconds(int rounds, bool searching, double *install, double *uninstall)
{
    test::ScratchFolder place;
    std::string database = place.Path("SarveDB.dat"), folder = place.Path("zantro");
    std::string found = test::KnownFolder(CSIDL_PERSONAL) + "\\zantro bench patrol";
    if (searching) {
        CreateDirectoryA(found.c_str(), nullptr);
        database = found + "\\SarveDB.dat";
    }
    test::WriteBytes(database, "");
    std::vector<double> installs, uninstalls;
    for (int i = 0; i < rounds; i++) {
        double start = Now();
        test::RunInstaller((searching ? "" : "/DB=" + database) + " /D=" + folder);
        installs.push_back((Now() - start) / 1e6);
        start = Now();
        test::RunUninstaller(folder);
        uninstalls.push_back((Now() - start) / 1e6);
    }
    std::sort(installs.begin(), installs.end());
    std::sort(uninstalls.begin(), uninstalls.end());
    *install = installs[rounds / 2];
    *uninstall = uninstalls[rounds / 2];
    if (searching) {
        DeleteFileA(database.c_str());
        RemoveDirectoryA(found.c_str());
    }
}

// bench wait-writer N FILE: one of many writers at once. N early-bound entries, each call's
// milliseconds a line of FILE; a message box, which would mean a refusal, is closed and
// written as the line "refused".
int WaitWriter(int count, const char *out)
{
    test::Component component;
    ISarver *sarver = component.CreateSarver();
    if (!sarver)
        return 2;
    test::MessageBoxWatcher watcher;
    test::Bstr title(L"Example Domain"), url(L"http://example.com/");
    std::string lines;
    for (int i = 0; i < count; i++) {
        double start = Now();
        sarver->AddRoundList(title.get(), url.get(), 1, 0);
        lines += std::to_string((Now() - start) / 1000.0) + "\n";
    }
    for (size_t i = 0; i < watcher.boxes.size(); i++)
        lines += "refused\n";
    sarver->Release();
    test::WriteBytes(out, lines);
    return 0;
}

// The 99th percentile of one call's milliseconds, with this many writers at once; refusals
// are counted.
double WaitPercentile(const test::ScratchFolder &folder, int writers, int count, long *refused)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<HANDLE> processes;
    for (int id = 0; id < writers; id++) {
        std::string line = "\"" + std::string(self) + "\" wait-writer " + std::to_string(count) +
                           " \"" + folder.Path("wait-" + std::to_string(id) + ".txt") + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            processes.push_back(process.hProcess);
        }
    }
    for (HANDLE process : processes) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
    std::vector<double> figures;
    *refused = 0;
    for (int id = 0; id < writers; id++) {
        std::string lines = test::ReadBytes(folder.Path("wait-" + std::to_string(id) + ".txt"));
        for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = lines.substr(at, end - at);
            if (line == "refused")
                ++*refused;
            else
                figures.push_back(atof(line.c_str()));
        }
    }
    if (figures.empty())
        return -1;
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() * 99 / 100];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "wait-writer"))
        return WaitWriter(atoi(argv[2]), argv[3]);
    bool quick = false, earlyOnly = false;
    for (int i = 1; i < argc; i++) {
        quick = quick || !strcmp(argv[i], "--quick");
        earlyOnly = earlyOnly || !strcmp(argv[i], "--early-only");
    }
    if (quick) {
        rounds = 3;
        calls = 50;
    }
    CoInitialize(nullptr);
    test::ScratchFolder folder;
    std::string database = test::NewDatabase(folder);

    // The component must be registered: the type library serves the late-bound road.
    if (test::Regsvr32("/s") != 0) {
        fprintf(stderr, "bench: zantro.dll could not be registered\n");
        return 1;
    }

    ISarver *sarver = nullptr;
    CoCreateInstance(CLSID_Sarver, nullptr, CLSCTX_INPROC_SERVER, IID_ISarver, (void **)&sarver);
    if (!sarver) {
        fprintf(stderr, "bench: no Sarver object\n");
        return 1;
    }
    test::Bstr title(L"Example Domain"), url(L"http://example.com/");

    LPOLESTR name = (LPOLESTR)L"AddRoundList";
    DISPID id = 0;
    sarver->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    VARIANT args[4];
    test::AddRoundListArgs(args, title.get(), url.get(), 1, 0);
    DISPPARAMS params = {args, nullptr, 4, 0};
    auto earlyBound = [&] { sarver->AddRoundList(title.get(), url.get(), 1, 0); };
    auto lateBound = [&] {
        sarver->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    };

    Truncate(database);
    Rounds entry = Measure(calls, {Road(FloorEntry), Road(earlyBound), Road(lateBound)});
    if (earlyOnly) {
        // The other bitness's run: its component against the same floor.
        sarver->Release();
        test::Regsvr32("/u /s");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");
        CoUninitialize();
        const char *bits = sizeof(void *) == 8 ? "-64" : "";
        printf("%-44s %12.2f\n", "floor (platform calls only)", entry.PerCall(0));
        printf("%-44s %12.2f\n", "early-bound AddRoundList", entry.PerCall(1));
        printf("\nratio early-vs-floor%s %.3f\n", bits, entry.Ratio(1, 0));
        return 0;
    }

    ITypeInfo *info = nullptr;
    sarver->GetTypeInfo(0, 0, &info);
    int lookups = calls * 50;
    Rounds names =
        Measure(lookups, {Road([&] { sarver->GetIDsOfNames(IID_NULL, &name, 1, 0, &id); }),
                          Road([&] { info->GetIDsOfNames(&name, 1, &id); })});
    info->Release();

    // An append must not cost more as the file grows.
    std::string large = folder.Path("large.dat");
    {
        HANDLE file = CreateFileA(large.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        LONG high = 0;
        SetFilePointer(file, quick ? 1 << 20 : 100 << 20, &high, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
    test::WriteBytes(database, "a\tb\t1\t0\r\n");
    Rounds growth = Measure(calls, {Road(earlyBound, [&] { test::StorePath(database); }),
                                    Road(earlyBound, [&] { test::StorePath(large); })});
    test::StorePath(database);
    DeleteFileA(large.c_str());

    // Heap blocks left behind by calls, over every heap of the process.
    int allocationCalls = quick ? 100 : 10000;
    Truncate(database);
    sarver->AddRoundList(title.get(), url.get(), 1, 0);
    sarver->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    long before = HeapBlocks();
    for (int i = 0; i < allocationCalls; i++)
        sarver->AddRoundList(title.get(), url.get(), 1, 0);
    long leftEarly = HeapBlocks() - before;
    before = HeapBlocks();
    for (int i = 0; i < allocationCalls; i++)
        sarver->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    long leftLate = HeapBlocks() - before;
    sarver->Release();

    // Load: the whole life of the component in a process, once COM has let it go.
    CoFreeUnusedLibrariesEx(0, 0);
    Truncate(database);
    Rounds load = Measure(quick ? 5 : 50, {Road([&] {
        test::Component component;
        IClassFactory *factory = nullptr;
        component.DllGetClassObject(CLSID_Sarver, IID_IClassFactory, (void **)&factory);
        IDispatch *object = nullptr;
        factory->CreateInstance(nullptr, IID_IDispatch, (void **)&object);
        factory->Release();
        object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        object->Release();
    })});

    // The platform's script host: our component against what a user would write without it.
    int entries = quick ? 20 : 2000;
    std::string fsoPath = database;
    for (size_t at = 0; (at = fsoPath.find('\\', at)) != std::string::npos; at += 2)
        fsoPath.insert(at, "\\");
    double script = ScriptPerEntry(folder, database,
                                   "var s = new ActiveXObject(\"Zantro.Sarver\");\r\n"
                                   "var t0 = new Date();\r\n"
                                   "for (var i = 0; i < n; i++)\r\n"
                                   "    s.AddRoundList(\"Example Domain\", \"http://example.com/\", 1, 0);\r\n"
                                   "var elapsed = new Date() - t0;\r\n",
                                   entries);
    double fso = ScriptPerEntry(folder, database,
                                "var shell = new ActiveXObject(\"WScript.Shell\");\r\n"
                                "var fso = new ActiveXObject(\"Scripting.FileSystemObject\");\r\n"
                                "var t0 = new Date();\r\n"
                                "for (var i = 0; i < n; i++) {\r\n"
                                "    var path = shell.RegRead(\"HKCU\\\\Software\\\\Pelorin\\\\zantro\\\\SarveDB_Path\");\r\n"
                                "    var f = fso.OpenTextFile(path, 8);\r\n"
                                "    f.Write(\"Example Domain\\thttp://example.com/\\t1\\t0\\r\\n\");\r\n"
                                "    f.Close();\r\n"
                                "}\r\n"
                                "var elapsed = new Date() - t0;\r\n",
                                entries);

    // The browser host: one message a process, against a host that only answers; and many
    // messages on one input, against the floor.
    const std::string frame = test::Frame(kMessage);
    const std::string hostPath = test::InstallPath("zantro-host.exe");
    const std::string emptyHostPath = test::InstallPath("..\\tests\\empty_host.exe");
    Truncate(database);
    Rounds host =
        Measure(quick ? 1 : 3, {Road([&] { test::HostProcess(hostPath).Send(frame); }),
                                Road([&] { test::HostProcess(emptyHostPath).Send(frame); })});
    // An entry that the host checks against the list before it appends it, in a host started
    // for it, as a click starts one: on a list of 10,000 entries against an empty list.
    const std::string checked = test::Frame(
        R"({"title": "Example Domain", "url": "http://example.com/new", "sw": 1, "depth": 0})");
    std::string list;
    for (int i = 0; i < 10000; i++)
        list += "Patrolled page " + std::to_string(i) + "\thttp://example.com/patrol/" +
                std::to_string(i) + "/index.html\t1\t0\r\n";
    Rounds listed = Measure(1, {Road([&] { test::HostProcess(hostPath).Send(checked); },
                                     [&] { test::WriteBytes(database, list); }),
                                Road([&] { test::HostProcess(hostPath).Send(checked); },
                                     [&] { Truncate(database); })});
    // The check at its floor: a host started for one entry that the list does not hold, on
    // lists of 100,000 and 1,000,000 lines, against an empty list; and the same lists read once.
    const int counts[] = {quick ? 10000 : 100000, quick ? 100000 : 1000000};
    // Then lists of one site, whose every line is a candidate for an address of the same site.
    std::string lists[4];
    LONGLONG sizes[4];
    for (int i = 0; i < 4; i++) {
        lists[i] = WriteList(folder, counts[i % 2], i >= 2);
        sizes[i] = FileSize(lists[i]);
    }
    auto onList = [&](int i) {
        return Road([&] { test::HostProcess(hostPath).Send(checked); },
                    [&, i] {
                        CutBack(lists[i], sizes[i]);
                        test::StorePath(lists[i]);
                    });
    };
    Rounds check = Measure(1, {onList(0), onList(1),
                               Road([&] { test::HostProcess(hostPath).Send(checked); },
                                    [&] {
                                        Truncate(database);
                                        test::StorePath(database);
                                    }),
                               Road([&] { ReadOnce(lists[0]); }),
                               Road([&] { ReadOnce(lists[1]); })});
    // The check alone, in a host that runs: a listed query for an address that the list does
    // not hold, on each list and on the empty one, against one reading of the list, round by
    // round; no process start comes into these figures.
    const std::string query =
        test::Frame(R"({"query": "listed", "url": "http://example.com/new"})");
    // A page of the shop in the middle of each of its lists, which the list does not hold.
    auto shopQuery = [&](int count) {
        return test::Frame(R"({"query": "listed", "url": ")" + ShopPage(count + 1) + "\"}");
    };
    const std::string shopQueries[] = {shopQuery(counts[0]), shopQuery(counts[1])};
    const size_t answer = 4 + strlen(R"({"listed":false,"ok":true})");
    const int asked = quick ? 2 : 10;
    Rounds alone;
    {
        test::HostProcess running(hostPath);
        // Each list as it was written: the entries that the hosts above appended are cut off.
        auto askOn = [&](const std::string &list, LONGLONG size, const std::string &asking) {
            return Road([&] { running.SendMany(asking, asked, answer); },
                        [&, size] {
                            CutBack(list, size);
                            test::StorePath(list);
                        });
        };
        auto readOn = [&](int list) {
            return Road([&, list] {
                for (int i = 0; i < asked; i++)
                    ReadOnce(lists[list]);
            });
        };
        // Each list's question, then the empty list's, then each list read once.
        alone = Measure(1, {askOn(lists[0], sizes[0], query), askOn(lists[1], sizes[1], query),
                            askOn(lists[2], sizes[2], shopQueries[0]),
                            askOn(lists[3], sizes[3], shopQueries[1]), askOn(database, 0, query),
                            readOn(0), readOn(1), readOn(2), readOn(3)});
    }
    // The check's cost over the empty list against one reading, round by round.
    auto overRead = [&](size_t list) {
        std::vector<double> ratios;
        for (size_t round = 0; round < alone.figures[list].size(); round++)
            ratios.push_back((alone.figures[list][round] - alone.figures[4][round]) /
                             alone.figures[5 + list][round]);
        return Median(ratios);
    };
    for (const std::string &list : lists)
        DeleteFileA(list.c_str());
    test::StorePath(database);

    Rounds port;
    {
        test::HostProcess longLived(hostPath);
        Truncate(database);
        // A round is one batch of as many messages as the floor's round has entries.
        port = Measure(1, {Road([&] { longLived.SendMany(frame, calls); }), Road([&] {
                               for (int i = 0; i < calls; i++)
                                   FloorEntry();
                           })});
    }

    // Many writers at once wait their turn at the database.
    Truncate(database);
    long waitRefused = 0;
    double waitP99 = WaitPercentile(folder, 16, quick ? 20 : 500, &waitRefused);

    test::Regsvr32("/u /s");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");
    CoUninitialize();

    double installSeconds, uninstallSeconds, foundSeconds, unused;
    InstallerSeconds(quick ? 1 : 5, false, &installSeconds, &uninstallSeconds);
    InstallerSeconds(quick ? 1 : 5, true, &foundSeconds, &unused);

    long zantroSize = FileSize(test::InstallPath("zantro.dll"));
    long zantro64Size = FileSize(test::InstallPath("zantro64.dll"));
    long settingSize = FileSize(test::InstallPath("setting.exe"));

    printf("%-44s %12s\n", "road", "us per call");
    const struct {
        const char *name;
        double figure;
    } rows[] = {
        {"floor (platform calls only)", entry.PerCall(0)},
        {"early-bound AddRoundList", entry.PerCall(1)},
        {"late-bound Invoke", entry.PerCall(2)},
        {"script host, Zantro.Sarver, per entry", script},
        {"script host, FileSystemObject, per entry", fso},
        {"GetIDsOfNames from the name cache", names.PerCall(0)},
        {"GetIDsOfNames of the type information", names.PerCall(1)},
        {"early-bound, database of a few bytes", growth.PerCall(0)},
        {quick ? "early-bound, database of 1 MB" : "early-bound, database of 100 MB",
         growth.PerCall(1)},
        {"load, create, Invoke, release, unload", load.PerCall(0)},
        {"browser host, started for one message", host.PerCall(0)},
        {"host that answers only, started for one", host.PerCall(1)},
        {"browser host, many messages on one input", port.PerCall(0) / calls},
        {"browser host, one entry, list of 10,000", listed.PerCall(0)},
        {"browser host, one entry, empty list", listed.PerCall(1)},
        {quick ? "browser host, one entry, 10,000 lines cp932" :
                 "browser host, one entry, 100,000 lines cp932",
         check.PerCall(0)},
        {quick ? "browser host, one entry, 100,000 lines cp932" :
                 "browser host, one entry, 1,000,000 lines cp932",
         check.PerCall(1)},
        {"browser host, one entry, empty list (again)", check.PerCall(2)},
        {quick ? "reading 10,000 lines once" : "reading 100,000 lines once", check.PerCall(3)},
        {quick ? "reading 100,000 lines once" : "reading 1,000,000 lines once", check.PerCall(4)},
        {quick ? "listed query in a running host, 10,000 lines" :
                 "listed query in a running host, 100,000 lines",
         alone.PerCall(0) / asked},
        {quick ? "listed query in a running host, 100,000 lines" :
                 "listed query in a running host, 1,000,000 lines",
         alone.PerCall(1) / asked},
        {"listed query in a running host, empty list", alone.PerCall(2) / asked},
    };
    for (const auto &row : rows)
        printf("%-44s %12.2f\n", row.name, row.figure);
    printf("%-44s %12ld\n", "heap blocks left by early-bound calls", leftEarly);
    printf("%-44s %12ld\n", "heap blocks left by late-bound calls", leftLate);
    printf("%-44s %12ld\n", "refusals among 16 writers at once", waitRefused);
    printf("\n");
    printf("ratio early-vs-floor %.3f\n", entry.Ratio(1, 0));
    printf("ratio late-vs-floor %.3f\n", entry.Ratio(2, 0));
    printf("ratio script-vs-fso %.3f\n", script / fso);
    printf("ratio names-cached-vs-typeinfo %.3f\n", names.Ratio(0, 1));
    printf("ratio large-vs-small-db %.3f\n", growth.Ratio(1, 0));
    printf("ratio host-vs-empty-host %.3f\n", host.Ratio(0, 1));
    printf("ratio host-port-vs-floor %.3f\n", port.Ratio(0, 1));
    printf("ratio host-10000-entries-vs-empty-list %.3f\n", listed.Ratio(0, 1));
    printf("ratio host-%d-lines-vs-empty-list %.3f\n", counts[0], check.Ratio(0, 2));
    printf("ratio host-%d-lines-vs-empty-list %.3f\n", counts[1], check.Ratio(1, 2));
    printf("ratio check-over-empty-vs-read-%d-lines %.3f\n", counts[0], overRead(0));
    printf("ratio check-over-empty-vs-read-%d-lines %.3f\n", counts[1], overRead(1));
    printf("ratio check-over-empty-vs-read-%d-lines-of-one-site %.3f\n", counts[0], overRead(2));
    printf("ratio check-over-empty-vs-read-%d-lines-of-one-site %.3f\n", counts[1], overRead(3));
    printf("wait-p99-ms-16-writers %.1f\n", waitP99);
    printf("allocations-per-call %ld\n", (leftEarly + leftLate) / allocationCalls);
    printf("size zantro.dll %ld\n", zantroSize);
    printf("size zantro64.dll %ld\n", zantro64Size);
    printf("size setting.exe %ld\n", settingSize);
    printf("size zantro-" ZANTRO_VERSION "-setup.exe %ld\n", FileSize(test::InstallerPath()));
    // What the installer carries, before its compression: its plug-in, the host, the add-on
    // (stored, so that the installer compresses its files once), and all of the files.
    printf("size plugin.dll %ld\n", FileSize(test::InstallPath("..\\nsis-plugins\\plugin.dll")));
    printf("size zantro-host.exe %ld\n", FileSize(test::InstallPath("zantro-host.exe")));
    printf("size zantro-firefox.xpi %ld\n", FileSize(test::InstallPath("zantro-firefox.xpi")));
    long files = 0;
    for (int i = 0; i < plugin::kFileCount; ++i)
        if (lstrcmpW(plugin::kFiles[i], L"uninstall.exe") != 0)
        {
            char name[MAX_PATH];
            WideCharToMultiByte(CP_ACP, 0, plugin::kFiles[i], -1, name, MAX_PATH, nullptr,
                                nullptr);
            files += FileSize(test::InstallPath(name));
        }
    printf("size installed-files %ld\n", files);
    printf("size zantro-" ZANTRO_VERSION "-x64.msi %ld\n",
           FileSize(test::InstallPath("..\\zantro-" ZANTRO_VERSION "-x64.msi")));
    printf("seconds silent-install %.2f\n", installSeconds);
    printf("seconds silent-uninstall %.2f\n", uninstallSeconds);
    printf("seconds silent-install-finding-the-database %.2f\n", foundSeconds);
    printf("ratio install-finding-vs-named-database %.3f\n", foundSeconds / installSeconds);
    return 0;
}
