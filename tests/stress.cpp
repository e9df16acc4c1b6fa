// stress writers P N: P processes, early-bound callers, script hosts and browser hosts in
// turn, each append N distinct entries to one patrol database while this process records and
// closes every
// message box they show. Writers wait their turn at the database, so none is refused. Prints
// the figures; exits 0 when all P x N entries are written, each once, no line is torn or
// merged, and no message box was shown.
// (stress writer ID N is one early-bound writer.)
#include "support.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace {

const char kRefusal[] = "failed to open SarveDB.dat";

int Writer(int id, int count)
{
    test::Component component;
    ISarver *sarver = component.CreateSarver();
    if (!sarver)
        return 2;
    for (int i = 0; i < count; i++) {
        wchar_t title[64], url[96];
        wsprintfW(title, L"w%d-%d", id, i);
        wsprintfW(url, L"http://example.com/%d/%d", id, i);
        test::Bstr t(title), u(url);
        sarver->AddRoundList(t.get(), u.get(), id, i);
    }
    sarver->Release();
    return 0;
}

struct Watch {
    std::vector<DWORD> processes;
    std::vector<HWND> answered;
    std::vector<std::string> texts;
};

BOOL CALLBACK AnswerBox(HWND window, LPARAM context)
{
    Watch *watch = (Watch *)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    bool ours = false;
    for (DWORD process : watch->processes)
        ours = ours || process == owner;
    char className[16] = {}, caption[32] = {};
    GetClassNameA(window, className, sizeof(className));
    GetWindowTextA(window, caption, sizeof(caption));
    if (!ours || strcmp(className, "#32770") || strcmp(caption, "zantro.dll") ||
        !IsWindowVisible(window))
        return TRUE;
    for (HWND seen : watch->answered) {
        if (seen == window)
            return TRUE;
    }
    char text[256] = {};
    GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
    watch->texts.push_back(text);
    watch->answered.push_back(window);
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

int Writers(int writers, int count)
{
    if (test::Regsvr32("/s") != 0) {
        fprintf(stderr, "stress: zantro.dll could not be registered\n");
        return 2;
    }
    test::ScratchFolder folder;
    std::string database = test::NewDatabase(folder);
    test::WriteBytes(folder.Path("writer.js"),
                     "var id = Number(WScript.Arguments(0)), n = Number(WScript.Arguments(1));\r\n"
                     "var s = new ActiveXObject(\"Zantro.Sarver\");\r\n"
                     "for (var i = 0; i < n; i++)\r\n"
                     "    s.AddRoundList(\"w\" + id + \"-\" + i,\r\n"
                     "                   \"http://example.com/\" + id + \"/\" + i, id, i);\r\n");

    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    Watch watch;
    std::vector<HANDLE> handles;
    std::vector<std::string> replyFiles;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    DWORD start = GetTickCount();
    for (int id = 0; id < writers; id++) {
        std::string line;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        HANDLE input = INVALID_HANDLE_VALUE, output = INVALID_HANDLE_VALUE;
        if (id % 3 == 0) {
            line = "\"" + std::string(self) + "\" writer ";
        } else if (id % 3 == 1) {
            line = "cscript.exe //nologo \"" + folder.Path("writer.js") + "\" ";
        } else {
            // The browser host reads its messages from a file and writes its replies to one.
            std::string frames;
            for (int i = 0; i < count; i++)
                frames += test::Frame("{\"title\": \"w" + std::to_string(id) + "-" +
                                      std::to_string(i) + "\", \"url\": \"http://example.com/" +
                                      std::to_string(id) + "/" + std::to_string(i) +
                                      "\", \"sw\": " + std::to_string(id) +
                                      ", \"depth\": " + std::to_string(i) + "}");
            std::string name = folder.Path("host-" + std::to_string(id));
            test::WriteBytes(name + ".in", frames);
            replyFiles.push_back(name + ".out");
            input = CreateFileA((name + ".in").c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                OPEN_EXISTING, 0, nullptr);
            output = CreateFileA((name + ".out").c_str(), GENERIC_WRITE, 0, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input;
            startup.hStdOutput = output;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            line = "\"" + test::InstallPath("zantro-host.exe") + "\"";
        }
        if (id % 3 != 2)
            line += std::to_string(id) + " " + std::to_string(count);
        PROCESS_INFORMATION process = {};
        BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, id % 3 == 2, 0,
                                      nullptr, nullptr, &startup, &process);
        if (input != INVALID_HANDLE_VALUE)
            CloseHandle(input), CloseHandle(output);
        if (!started) {
            fprintf(stderr, "stress: cannot start %s\n", line.c_str());
            return 2;
        }
        CloseHandle(process.hThread);
        handles.push_back(process.hProcess);
        watch.processes.push_back(process.dwProcessId);
    }
    for (;;) {
        EnumWindows(AnswerBox, (LPARAM)&watch);
        bool running = false;
        for (HANDLE process : handles)
            running = running || WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        if (!running)
            break;
        Sleep(1);
    }
    DWORD elapsed = GetTickCount() - start;
    int failedWriters = 0;
    for (HANDLE process : handles) {
        DWORD status = 1;
        GetExitCodeProcess(process, &status);
        failedWriters += status != 0;
        CloseHandle(process);
    }

    // Every line must be one whole entry of one writer, written once.
    std::string bytes = test::ReadBytes(database);
    long written = 0, torn = 0, duplicates = 0;
    std::set<std::pair<int, int>> seen;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            torn++; // a last line without its line end
            break;
        }
        std::string line = bytes.substr(at, end - at);
        at = end + 2;
        int id = -1, i = -1, sw = -2, depth = -2;
        char check[160];
        if (sscanf(line.c_str(), "w%d-%d\t", &id, &i) != 2) {
            torn++;
            continue;
        }
        sprintf(check, "w%d-%d\thttp://example.com/%d/%d\t%d\t%d", id, i, id, i, id, i);
        if (line != check || id < 0 || id >= writers || i < 0 || i >= count) {
            torn++;
            continue;
        }
        (void)sw, (void)depth;
        if (!seen.insert({id, i}).second)
            duplicates++;
        else
            written++;
    }
    long refused = 0, otherTexts = 0;
    for (const std::string &text : watch.texts)
        (text == kRefusal ? refused : otherTexts)++;
    // A browser host answers each message; a refusal is a reply with its text.
    for (const std::string &name : replyFiles) {
        for (const std::string &reply : test::Unframe(test::ReadBytes(name))) {
            if (reply != "{\"ok\":true}")
                (reply.find(kRefusal) != std::string::npos ? refused : otherTexts)++;
        }
    }

    test::Regsvr32("/u /s");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro");

    long expected = (long)writers * count;
    printf("writers %d (early-bound %d, script hosts %d, browser hosts %d), entries each %d, "
           "seconds %.1f\n",
           writers, (writers + 2) / 3, (writers + 1) / 3, writers / 3, count, elapsed / 1000.0);
    printf("entries written %ld\n", written);
    printf("refusals shown %ld\n", refused);
    printf("written %ld of %ld\n", written, expected);
    printf("torn or merged lines %ld\n", torn);
    printf("duplicates %ld\n", duplicates);
    printf("other messages %ld\n", otherTexts);
    printf("writers that failed %d\n", failedWriters);
    bool holds = written == expected && refused == 0 && otherTexts == 0 && torn == 0 &&
                 duplicates == 0 && failedWriters == 0;
    printf("%s\n", holds ? "all held" : "NOT HELD");
    return holds ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "writer"))
        return Writer(atoi(argv[2]), atoi(argv[3]));
    if (argc == 4 && !strcmp(argv[1], "writers"))
        return Writers(atoi(argv[2]), atoi(argv[3]));
    fprintf(stderr, "usage: stress writers P N\n");
    return 2;
}
