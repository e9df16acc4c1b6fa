/*
 * Installation: the user picks the patrol database, its path goes into the settings record,
 * the component is registered, the browser's context-menu entry is added, and the host of the
 * other browsers is registered. Stops at the first step that fails and undoes nothing.
 */
#include <windows.h>
#include <commdlg.h>
#include <stddef.h>

#include "../shared/registry.h"
#include "setup.h"

namespace {

const char kPageName[] = "\\AddRoundList.html";

// The dialog description in its original 76-byte layout, without the later fields.
constexpr DWORD kDialogSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(kDialogSize == 76, "OPENFILENAMEA of 76 bytes");

int ChooseDatabaseFile(char *buffer, DWORD size)
{
    OPENFILENAMEA dialog;
    ZeroMemory(&dialog, sizeof(dialog));
    dialog.lStructSize = kDialogSize;
    dialog.lpstrFilter = ".dat Files(*.dat)\0*.dat\0";
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = size;
    dialog.lpstrTitle = "Select SarveDB.dat";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    return GetOpenFileNameA(&dialog) ? 0 : -1;
}

int WriteDatabasePath(const char *text, DWORD size)
{
    zantro::RegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, zantro::kSettingsKey, 0, nullptr,
                        REG_OPTION_NON_VOLATILE, zantro::kKeyAccess, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return -1;
    if (RegSetValueExA(key.get(), zantro::kDatabasePathValue, 0, REG_SZ, (const BYTE *)text,
                       size) != ERROR_SUCCESS)
        return -1;
    return 0;
}

int AddMenuEntry()
{
    // The page in the install directory, the current one, joined as it stands. A directory that
    // leaves no room for the page's name gets no menu entry at all: one without a page would
    // do nothing.
    char page[kBufferSize];
    DWORD length = GetCurrentDirectoryA(sizeof(page), page);
    if (length == 0 || length + sizeof(kPageName) > sizeof(page))
        return -1;
    lstrcatA(page, kPageName);

    // By its wide name, so that the menu shows "&QV巡回" whatever the ANSI code page.
    zantro::RegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMenuEntryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        zantro::kKeyAccess, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return -1;

    const DWORD contexts = zantro::kMenuContexts;
    const DWORD flags = 0;
    LONG failures = RegSetValueExA(key.get(), "Contexts", 0, REG_DWORD, (const BYTE *)&contexts,
                                   sizeof(contexts));
    failures += RegSetValueExA(key.get(), "Flags", 0, REG_DWORD, (const BYTE *)&flags,
                               sizeof(flags));
    failures += RegSetValueExA(key.get(), nullptr, 0, REG_SZ, (const BYTE *)page,
                               lstrlenA(page) + 1);
    return failures == 0 ? 0 : -1;
}

// The host's key for each browser, naming the manifest in the install directory by its full
// path.
int RegisterBrowserHosts()
{
    int failures = 0;
    for (const zantro::HelperKey &host : kHelperKeys) {
        wchar_t manifest[kBufferSize];
        DWORD length = GetFullPathNameW(host.manifest, kBufferSize, manifest, nullptr);
        zantro::RegKey hostKey;
        if (length == 0 || length >= kBufferSize ||
            RegCreateKeyExW(HKEY_CURRENT_USER, host.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            zantro::kKeyAccess, nullptr, hostKey.put(),
                            nullptr) != ERROR_SUCCESS ||
            RegSetValueExW(hostKey.get(), nullptr, 0, REG_SZ, (const BYTE *)manifest,
                           (length + 1) * sizeof(wchar_t)) != ERROR_SUCCESS)
            failures++;
    }
    return failures == 0 ? 0 : -1;
}

} // namespace

bool IsElevated()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return true;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    // A system without the notion (before Windows Vista) registers machine-wide, as before.
    return !known || elevation.TokenIsElevated;
}

// The registration tool on one component file of the current directory.
int RunRegistrationToolOn(const char *switches, const char *file)
{
    // The system's own tool by its full path, and our component by its full path: nothing is
    // looked up on a search path, in the current directory, or through COMSPEC.
    char system[kBufferSize];
    UINT systemLength = GetSystemDirectoryA(system, sizeof(system));
    if (systemLength == 0 || systemLength >= sizeof(system))
        return -1;
    // The platform joins the current directory and the name, whatever the directory's last
    // byte: in a double-byte code page a trail byte may look like a backslash.
    char component[kBufferSize];
    DWORD componentLength = GetFullPathNameA(file, sizeof(component), component, nullptr);
    if (componentLength == 0 || componentLength >= sizeof(component))
        return -1;

    char tool[kBufferSize + 16];
    wsprintfA(tool, "%s\\regsvr32.exe", system);
    char commandLine[3 * kBufferSize];
    wsprintfA(commandLine, "\"%s\" %s \"%s\"", tool, switches, component);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(tool, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == 0 ? 0 : -1;
}

// 64-bit Windows runs this 32-bit program under WOW64; older systems lack the question.
bool Is64BitWindows()
{
    typedef BOOL(WINAPI * IsWow64ProcessFunc)(HANDLE, BOOL *);
    IsWow64ProcessFunc isWow64 = (IsWow64ProcessFunc)(void (*)())GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

bool HasComponent64()
{
    return Is64BitWindows() && GetFileAttributesA(kComponent64) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The system's regsvr32.exe starts its 64-bit self for the 64-bit file. The 64-bit one goes
// first, as in the removal.
int RegisterComponent()
{
    const char *switches = IsElevated() ? "/s" : kPerUserSwitches;
    int failures = 0;
    if (HasComponent64())
        failures += RunRegistrationToolOn(switches, kComponent64) != 0;
    failures += RunRegistrationToolOn(switches, kComponent32) != 0;
    return failures == 0 ? 0 : -1;
}

} // namespace

int Setup()
{
    char file[kBufferSize];
    ZeroMemory(file, sizeof(file));
    lstrcpyA(file, "SarveDB.dat");
    if (ChooseDatabaseFile(file, sizeof(file)) != 0)
        return -1;
    if (WriteDatabasePath(file, lstrlenA(file) + 1) != 0)
        return -1;
    // An elevated console registers the component for every user of the machine, as ever;
    // any other registers it for the current user alone, where that user may write.
    if (RegisterComponent() != 0)
        return -1;
    if (AddMenuEntry() != 0)
        return -1;
    if (RegisterBrowserHosts() != 0)
        return -1;
    return 0;
}
