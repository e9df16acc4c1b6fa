#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test {

std::string InstallPath(const char *name)
{
    // The build tree lies on the Unix root, which Wine maps to drive Z:.
    std::string path = std::string("Z:") + ZANTRO_INSTALL_DIR + "/" + name;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

DWORD Run(const std::string &commandLine, const char *directory, std::string *output)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    if (output) {
        CreatePipe(&readEnd, &writeEnd, &inherit, 0);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION process = {};
    std::string line = commandLine;
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, output != nullptr, 0,
                                  nullptr, directory, &startup, &process);
    if (output) {
        CloseHandle(writeEnd);
        output->clear();
        char chunk[4096];
        DWORD got;
        while (started && ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got)
            output->append(chunk, got);
        CloseHandle(readEnd);
    }
    if (!started)
        return (DWORD)-1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return status;
}

Component::Component()
{
    module = LoadLibraryA(InstallPath("zantro.dll").c_str());
    if (!module)
        return;
    DllCanUnloadNow = (decltype(DllCanUnloadNow))GetProcAddress(module, "DllCanUnloadNow");
    DllGetClassObject = (decltype(DllGetClassObject))GetProcAddress(module, "DllGetClassObject");
    DllRegisterServer = (decltype(DllRegisterServer))GetProcAddress(module, "DllRegisterServer");
    DllUnregisterServer =
        (decltype(DllUnregisterServer))GetProcAddress(module, "DllUnregisterServer");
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
        if (!strcmp(className, "#32770")) {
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

ScratchUserHive::ScratchUserHive()
{
    static int serial;
    name_ = "Software\\ZantroTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial);
    RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &scratch_, nullptr);
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, scratch_));
}

ScratchUserHive::~ScratchUserHive()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratch_);
    RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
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
    path_ = std::string(temp) + "zantro-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(path_);
}

std::string ReadBytes(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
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

} // namespace test
