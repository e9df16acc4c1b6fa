#include "support.h"

#include "../shared/contents.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

namespace test {

std::string WindowsPath(const std::string &unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

std::string InstallDir()
{
    return WindowsPath(ZANTRO_INSTALL_DIR);
}

std::string InstallPath(const char *name)
{
    return InstallDir() + "\\" + name;
}

namespace {

std::string Narrow(const wchar_t *text)
{
    char narrow[MAX_PATH * 2];
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return narrow;
}

} // namespace

std::vector<ListedFile> ListedFiles()
{
    std::vector<ListedFile> files;
    for (const zantro::ContentFile &file : zantro::kContentFiles)
        files.push_back({Narrow(file.path), file.who == zantro::kInstaller});
    return files;
}

std::vector<ListedHelper> ListedHelpers()
{
    std::vector<ListedHelper> helpers;
    for (const zantro::HelperKey &helper : zantro::kHelperKeys)
        helpers.push_back({Narrow(helper.key), Narrow(helper.parent), Narrow(helper.manifest)});
    return helpers;
}

std::vector<std::string> FilesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        const std::string below = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "\\" + below + "*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                pending.push_back(below + name + "\\");
            else
                files.push_back(below + name);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ExpectListedInstall(const std::string &folder, bool byInstaller, HKEY root, REGSAM view)
{
    std::vector<std::string> listed;
    for (const ListedFile &file : ListedFiles())
        if (byInstaller || !file.installerOnly)
            listed.push_back(file.path);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, FilesBelow(folder)) << folder;
    for (const ListedFile &file : ListedFiles())
        if (!file.installerOnly)
            EXPECT_EQ(ReadBytes(InstallPath(file.path.c_str())),
                      ReadBytes(folder + "\\" + file.path))
                << file.path << ": the build's bytes";
    for (const ListedHelper &helper : ListedHelpers())
        EXPECT_EQ(folder + "\\" + helper.manifest + '\0',
                  ValueOf(root, helper.key, "", nullptr, view))
            << helper.key << " in view " << view;
}

std::string KnownFolder(int csidl)
{
    char path[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
    return path;
}

std::string OddFile(const char *name)
{
    return WindowsPath(std::string(ZANTRO_ODD_FILES) + "/" + name);
}

DWORD Regsvr32(const std::string &switches, const std::string &directory)
{
    RunOptions options;
    options.directory = directory.c_str();
    return Run("regsvr32.exe " + switches + " " + kBitness.componentFile, options).status;
}

Component::Component(const std::string &path)
{
    module = LoadLibraryA(path.c_str());
    if (!module)
        return;
    DllCanUnloadNow = (decltype(DllCanUnloadNow))GetProcAddress(module, "DllCanUnloadNow");
    DllGetClassObject = (decltype(DllGetClassObject))GetProcAddress(module, "DllGetClassObject");
    DllRegisterServer = (decltype(DllRegisterServer))GetProcAddress(module, "DllRegisterServer");
    DllUnregisterServer =
        (decltype(DllUnregisterServer))GetProcAddress(module, "DllUnregisterServer");
    DllInstall = (decltype(DllInstall))GetProcAddress(module, "DllInstall");
}

Component::~Component()
{
    if (module)
        FreeLibrary(module);
}

ISarver *Component::CreateSarver()
{
    IClassFactory *factory = nullptr;
    if (!DllGetClassObject ||
        FAILED(DllGetClassObject(CLSID_Sarver, IID_IClassFactory, (void **)&factory)))
        return nullptr;
    ISarver *sarver = nullptr;
    factory->CreateInstance(nullptr, IID_ISarver, (void **)&sarver);
    factory->Release();
    return sarver;
}

namespace {

MessageBoxWatcher *watcher;

LRESULT CALLBACK WatchBoxes(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && watcher) {
        HWND box = (HWND)wParam;
        char className[64] = {};
        GetClassNameA(box, className, sizeof(className));
        // Activation comes again when a box regains the focus, and on Wine also for windows
        // of other processes: each box of this thread is taken once.
        bool seen = GetWindowThreadProcessId(box, nullptr) != GetCurrentThreadId();
        for (HWND answered : watcher->answered)
            seen = seen || answered == box;
        if (!seen && !strcmp(className, "#32770")) {
            watcher->answered.push_back(box);
            MessageBoxWatcher::Box seen;
            char text[2048] = {};
            GetWindowTextA(box, text, sizeof(text));
            seen.caption = text;
            GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
            seen.text = text;
            // The buttons that the box shows, as a bit per button ID.
            seen.style = 0;
            for (int id = IDOK; id <= IDNO; id++) {
                HWND button = GetDlgItem(box, id);
                if (button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE))
                    seen.style |= 1 << id;
            }
            watcher->boxes.push_back(seen);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

MessageBoxWatcher::MessageBoxWatcher()
{
    watcher = this;
    hook_ = SetWindowsHookExA(WH_CBT, WatchBoxes, nullptr, GetCurrentThreadId());
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    UnhookWindowsHookEx(hook_);
    watcher = nullptr;
}

std::vector<std::string> MessageBoxWatcher::Texts() const
{
    std::vector<std::string> texts;
    for (const Box &box : boxes) {
        EXPECT_EQ("zantro.dll", box.caption) << "box \"" << box.text << "\"";
        EXPECT_EQ(1 << IDOK, box.style) << "box \"" << box.text << "\" shows other buttons";
        texts.push_back(box.text);
    }
    return texts;
}

ScratchHive::ScratchHive(HKEY predefined, const char *prefix) : predefined_(predefined)
{
    static int serial;
    name_ = std::string("Software\\ZantroTests\\") + prefix +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &scratch_, nullptr);
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(predefined_, scratch_));
}

ScratchHive::~ScratchHive()
{
    RegOverridePredefKey(predefined_, nullptr);
    RegCloseKey(scratch_);
    RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
}

void ScratchMachineHive::SetPolicy(const std::wstring &path, DWORD type)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(scratch_, L"Software\\Policies\\Pelorin\\zantro", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"SarveDB_Path", 0, type, (const BYTE *)path.c_str(),
                                            (DWORD)(path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void ScratchMachineHive::RemovePolicy()
{
    RegDeleteTreeW(scratch_, L"Software\\Policies");
}

namespace {

void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

} // namespace

ScratchFolder::ScratchFolder()
{
    static int serial;
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    // A new folder each time: Wine gives its process numbers again once its server has
    // restarted, and an earlier test's folder may have kept what it could not remove (a link
    // of the host's).
    std::string base = std::string(temp) + "zantro-" + std::to_string(GetCurrentProcessId()) +
                       "-" + std::to_string(++serial);
    path_ = base;
    for (int again = 1; !CreateDirectoryA(path_.c_str(), nullptr) &&
                        GetLastError() == ERROR_ALREADY_EXISTS && again < 1000;
         ++again)
        path_ = base + "-" + std::to_string(again);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(path_);
}

std::string ReadBytes(const std::string &path, LONG from)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    SetFilePointer(file, from, nullptr, FILE_BEGIN);
    std::string bytes;
    char chunk[65536];
    DWORD got;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD written;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void StorePath(const std::string &path)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Pelorin\\zantro", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "SarveDB_Path", 0, REG_SZ,
                                            (const BYTE *)path.c_str(), (DWORD)path.size() + 1));
    RegCloseKey(key);
}


namespace {

struct Answering {
    DWORD process;
    const RunOptions *options;
    RunResult *result;
    std::vector<HWND> answered;
};

BOOL CALLBACK AnswerWindow(HWND window, LPARAM context)
{
    Answering *answering = (Answering *)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = {}, caption[256] = {};
    GetClassNameA(window, className, sizeof(className));
    GetWindowTextA(window, caption, sizeof(caption));
    if (owner != answering->process || strcmp(className, "#32770") || !IsWindowVisible(window))
        return TRUE;
    for (HWND seen : answering->answered) {
        if (seen == window)
            return TRUE;
    }
    if (!strcmp(caption, "zantro.dll")) {
        char text[2048] = {};
        GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
        answering->result->boxes.push_back(text);
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    } else if (!strcmp(caption, "Select SarveDB.dat")) {
        answering->result->dialogs++;
        if (answering->options->chooseFile) {
            SetDlgItemTextA(window, 0x47C, answering->options->chooseFile);
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        } else {
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        }
    } else {
        return TRUE;
    }
    answering->answered.push_back(window);
    return TRUE;
}

struct OutputReader {
    HANDLE pipe;
    std::string *output;
};

// Writes all of the input to the pipe, and then closes it unless it is to stay open.
struct InputWriter {
    HANDLE pipe;
    const std::string *input;
    bool keepOpen = false;
};

DWORD WINAPI WriteInput(void *context)
{
    InputWriter *writer = (InputWriter *)context;
    DWORD written;
    for (size_t at = 0; at < writer->input->size(); at += written) {
        if (!WriteFile(writer->pipe, writer->input->data() + at,
                       (DWORD)(writer->input->size() - at), &written, nullptr))
            break; // the process stopped reading
    }
    if (!writer->keepOpen)
        CloseHandle(writer->pipe);
    return 0;
}

DWORD WINAPI ReadOutput(void *context)
{
    OutputReader *reader = (OutputReader *)context;
    char chunk[4096];
    DWORD got;
    while (ReadFile(reader->pipe, chunk, sizeof(chunk), &got, nullptr) && got)
        reader->output->append(chunk, got);
    return 0;
}

// This process's environment with the given variables set.
std::string Environment(const std::vector<std::string> &variables)
{
    std::string block;
    char *strings = GetEnvironmentStringsA();
    for (const char *entry = strings; *entry; entry += strlen(entry) + 1) {
        bool replaced = false;
        for (const std::string &variable : variables) {
            size_t equals = variable.find('=');
            replaced = replaced || !_strnicmp(entry, variable.c_str(), equals + 1);
        }
        if (!replaced)
            block.append(entry).push_back('\0');
    }
    FreeEnvironmentStringsA(strings);
    for (const std::string &variable : variables)
        block.append(variable).push_back('\0');
    block.push_back('\0');
    return block;
}

// A primary token of the limited twin of this process's token, or null.
HANDLE LimitedToken()
{
    HANDLE own = nullptr, limited = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own))
        return nullptr;
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    if (GetTokenInformation(own, TokenLinkedToken, &linked, sizeof(linked), &size)) {
        DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                         TokenPrimary, &limited);
        CloseHandle(linked.LinkedToken);
    }
    CloseHandle(own);
    return limited;
}

} // namespace

RunResult Run(const std::string &commandLine, const RunOptions &options)
{
    RunResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE inputRead = nullptr, inputWrite = nullptr;
    if (options.input) {
        CreatePipe(&inputRead, &inputWrite, &inherit, 0);
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        startup.hStdInput = inputRead;
    }
    std::string environment = Environment(options.variables);
    PROCESS_INFORMATION process = {};
    std::string line = commandLine;
    BOOL started = FALSE;
    // Under load, Wine now and then fails to start a process that it starts at the next try
    // (seen as a status of -1 from a regsvr32 that never ran): three tries, each failure told.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt)
            Sleep(500);
        if (options.limited) {
            HANDLE limited = LimitedToken();
            started = limited && CreateProcessAsUserA(
                                     limited, nullptr, &line[0], nullptr, nullptr, TRUE, 0,
                                     options.variables.empty() ? nullptr : &environment[0],
                                     options.directory, &startup, &process);
            if (limited)
                CloseHandle(limited);
        } else {
            started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0,
                                     options.variables.empty() ? nullptr : &environment[0],
                                     options.directory, &startup, &process);
        }
        if (!started)
            fprintf(stderr, "could not start %s: error %lu\n", commandLine.c_str(),
                    GetLastError());
        line = commandLine;
    }
    CloseHandle(writeEnd);
    OutputReader reader = {readEnd, &result.output};
    HANDLE readerThread = CreateThread(nullptr, 0, ReadOutput, &reader, 0, nullptr);
    HANDLE writerThread = nullptr;
    InputWriter writer = {inputWrite, options.input};
    if (options.input) {
        CloseHandle(inputRead);
        writerThread = CreateThread(nullptr, 0, WriteInput, &writer, 0, nullptr);
    }
    if (started) {
        Answering answering = {process.dwProcessId, &options, &result, {}};
        // Ten minutes, far past what any program of these tests takes.
        DWORD start = GetTickCount();
        while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
            EnumWindows(AnswerWindow, (LPARAM)&answering);
            if (GetTickCount() - start > 600000) {
                ADD_FAILURE() << "did not end within ten minutes: " << commandLine;
                TerminateProcess(process.hProcess, (UINT)-2);
                WaitForSingleObject(process.hProcess, 10000);
                break;
            }
        }
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // The output ends with the last program that holds the pipe (one it started may live on).
    if (WaitForSingleObject(readerThread, 60000) != WAIT_OBJECT_0)
        ADD_FAILURE() << "its output did not end within a minute of its end: " << commandLine;
    CloseHandle(readerThread);
    CloseHandle(readEnd);
    if (writerThread) {
        if (WaitForSingleObject(writerThread, 60000) != WAIT_OBJECT_0)
            ADD_FAILURE() << "its input was not taken within a minute: " << commandLine;
        CloseHandle(writerThread);
    }
    return result;
}

std::string InstallerPath()
{
    return InstallPath("..\\zantro-" ZANTRO_VERSION "-setup.exe");
}

DWORD RunInstaller(const std::string &options, const char *directory,
                   const std::string &installer)
{
    RunOptions limited;
    limited.limited = true;
    limited.directory = directory;
    return Run("\"" + (installer.empty() ? InstallerPath() : installer) + "\" /S " + options,
               limited)
        .status;
}

DWORD RunUninstaller(const std::string &folder)
{
    RunOptions limited;
    limited.limited = true;
    DWORD status = Run("\"" + folder + "\\uninstall.exe\" /S _?=" + folder, limited).status;
    // Its own file goes once it has ended.
    for (int waited = 0; status == 0 && waited < 10000 && Exists(folder + "\\uninstall.exe");
         waited += 50)
        Sleep(50);
    return status;
}

HostProcess::HostProcess(const std::string &program)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE childInput, childOutput;
    CreatePipe(&childInput, &input_, &inherit, 0);
    CreatePipe(&output_, &childOutput, &inherit, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = "\"" + program + "\"";
    CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                   &process_);
    CloseHandle(childInput);
    CloseHandle(childOutput);
}

HostProcess::~HostProcess()
{
    CloseHandle(input_);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(output_);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

void HostProcess::SendMany(const std::string &frame, int count, size_t replyBytes)
{
    std::string frames;
    for (int i = 0; i < count; i++)
        frames += frame;
    InputWriter batch = {input_, &frames, true};
    HANDLE writer = CreateThread(nullptr, 0, WriteInput, &batch, 0, nullptr);
    static char replies[65536];
    for (size_t expected = replyBytes * (size_t)count, got = 0; got < expected;) {
        DWORD read = 0;
        if (!ReadFile(output_, replies, (DWORD)std::min(expected - got, sizeof(replies)), &read,
                      nullptr) ||
            !read)
            break;
        got += read;
    }
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
}

bool HostProcess::Write(const std::string &bytes)
{
    DWORD done = 0;
    return WriteFile(input_, bytes.data(), (DWORD)bytes.size(), &done, nullptr) &&
           done == bytes.size();
}

std::string HostProcess::Receive(size_t count, DWORD milliseconds)
{
    std::string bytes;
    DWORD start = GetTickCount();
    while (bytes.size() < count && GetTickCount() - start < milliseconds) {
        DWORD ready = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &ready, nullptr))
            break;
        if (!ready) {
            Sleep(5);
            continue;
        }
        char chunk[4096];
        DWORD read = 0;
        DWORD want = (DWORD)std::min({count - bytes.size(), sizeof(chunk), (size_t)ready});
        if (!ReadFile(output_, chunk, want, &read, nullptr) || !read)
            break;
        bytes.append(chunk, read);
    }
    return bytes;
}

std::string Frame(const std::string &text)
{
    std::string frame(4, '\0');
    for (int i = 0; i < 4; i++)
        frame[i] = (char)(text.size() >> (8 * i));
    return frame + text;
}

std::vector<std::string> Unframe(const std::string &bytes)
{
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t length = 0;
        for (int i = 0; i < 4 && at + i < bytes.size(); i++)
            length |= (size_t)(unsigned char)bytes[at + i] << (8 * i);
        if (at + 4 + length > bytes.size()) {
            texts.push_back("<torn: " + std::to_string(bytes.size() - at) + " bytes>");
            break;
        }
        texts.push_back(bytes.substr(at + 4, length));
        at += 4 + length;
    }
    return texts;
}

std::string ValueOf(HKEY root, const std::string &key, const char *name, DWORD *type,
                    REGSAM view)
{
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return "<missing>";
    // As long as the value is: a list of renames for the restart may be long.
    DWORD size = 0, kind = 0;
    std::string data;
    LONG status = RegQueryValueExA(opened, name, nullptr, &kind, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.resize(size);
        status = RegQueryValueExA(opened, name, nullptr, &kind, (BYTE *)&data[0], &size);
        data.resize(size);
    }
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS)
        return "<missing>";
    if (type)
        *type = kind;
    return data;
}

bool KeyExists(HKEY root, const std::string &key, REGSAM view)
{
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

namespace {

// The names of a key's sub-keys, or of its values.
std::vector<std::string> Names(HKEY root, const std::string &key, bool values, REGSAM view = 0)
{
    std::vector<std::string> names;
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return names;
    char name[512];
    for (DWORD i = 0;; i++) {
        DWORD size = sizeof(name);
        LONG status = values ? RegEnumValueA(opened, i, name, &size, nullptr, nullptr, nullptr,
                                             nullptr)
                             : RegEnumKeyExA(opened, i, name, &size, nullptr, nullptr, nullptr,
                                             nullptr);
        if (status != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(opened);
    return names;
}

} // namespace

std::vector<std::string> SubKeys(HKEY root, const std::string &key)
{
    return Names(root, key, false);
}

std::vector<std::string> ValueNames(HKEY root, const std::string &key)
{
    return Names(root, key, true);
}

namespace {

void AddTree(HKEY root, const std::string &key, REGSAM view, const std::string &under,
             std::vector<std::string> *lines)
{
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
        return;
    lines->push_back(under + "|");
    for (DWORD i = 0;; i++) {
        char name[512];
        BYTE data[4096];
        DWORD nameSize = sizeof(name), dataSize = sizeof(data), type = 0;
        if (RegEnumValueA(opened, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        char hex[3];
        std::string line = under + "|" + name + "|" + std::to_string(type) + "|";
        for (DWORD b = 0; b < dataSize; b++) {
            wsprintfA(hex, "%02x", data[b]);
            line += hex;
        }
        lines->push_back(line);
    }
    RegCloseKey(opened);
    for (const std::string &sub : Names(root, key, false, view))
        AddTree(root, key + "\\" + sub, view, under + "\\" + sub, lines);
}

} // namespace

std::vector<std::string> Tree(HKEY root, const std::string &key, REGSAM view)
{
    std::vector<std::string> lines;
    AddTree(root, key, view, "", &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> RegistrationEntries(HKEY root, const std::string &classes)
{
    std::vector<std::string> lines;
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        for (const char *key : kRegistrationKeys) {
            std::string name = std::string(view == KEY_WOW64_32KEY ? "32:" : "64:") + key;
            for (const std::string &line : Tree(root, classes + "\\" + key, view))
                lines.push_back(name + line);
        }
    }
    return lines;
}

void ClearRegistrations()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY classes;
            if (RegOpenKeyExA(root, "Software\\Classes", 0, KEY_ALL_ACCESS | view, &classes) !=
                ERROR_SUCCESS)
                continue;
            for (const char *key : kRegistrationKeys)
                RegDeleteTreeA(classes, key);
            RegCloseKey(classes);
        }
    }
}

std::string NewDatabase(const ScratchFolder &folder, const std::string &bytes)
{
    std::string path = folder.Path("SarveDB.dat");
    WriteBytes(path, bytes);
    StorePath(path);
    return path;
}

} // namespace test
