// Helpers of the tests: the component loaded in-process, a scratch HKEY_CURRENT_USER, the
// message boxes a call shows, and files in a scratch folder.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "zantro.h"

namespace test {

// What depends on the bitness of the test program, and so of the component that it loads and
// registers: the component's file and the name its version block gives, the system kind of
// its type library, and where ISarver's table puts its entries (8 pointers, AddRoundList the
// eighth).
struct Bitness {
    const char *componentFile;
    const char *originalFilename;
    SYSKIND sysKind;
    short vtableSize;
    short addRoundListOffset;
};
constexpr Bitness kBitness = sizeof(void *) == 8
                                 ? Bitness{"zantro64.dll", "zantro64.DLL", SYS_WIN64, 64, 56}
                                 : Bitness{"zantro.dll", "zantro.DLL", SYS_WIN32, 32, 28};

// The Windows path of a file of the build tree, which Wine maps to drive Z:.
std::string WindowsPath(const std::string &unixPath);

// The build's install directory, and the Windows path of a file in it.
std::string InstallDir();
std::string InstallPath(const char *name);

// What zantro puts on a machine, as its one list says: the files of an install folder, each by
// its path there and whether the installer for one user alone puts it there, and the browsers'
// keys of the helper with the manifest that each names.
struct ListedFile {
    std::string path;
    bool installerOnly;
};
std::vector<ListedFile> ListedFiles();
struct ListedHelper {
    std::string key, parent, manifest;
};
std::vector<ListedHelper> ListedHelpers();

// Every file below a folder, by its path there, sorted.
std::vector<std::string> FilesBelow(const std::string &folder);

// Expects an install in `folder` to hold the list's files and no other (the installer for one
// user's own among them where `byInstaller`), each with the bytes of the build's, and the
// helper's keys under `root` in the view to name its manifests there.
void ExpectListedInstall(const std::string &folder, bool byInstaller, HKEY root, REGSAM view = 0);

// A folder of the user's or the system's, by its CSIDL; empty where there is none.
std::string KnownFolder(int csidl);

// A file in a state that only the host can make (odd_files.sh); missing where it could not.
std::string OddFile(const char *name);

// A process run as a user would, whose dialogs are answered while it runs.
struct RunOptions {
    const char *directory = nullptr;    // current directory; the caller's when null
    const char *chooseFile = nullptr;   // answer to "Select SarveDB.dat"; null cancels it
    std::vector<std::string> variables; // "NAME=value" set in the process's environment
    const std::string *input = nullptr; // fed to its standard input, which then ends
    bool limited = false;               // started with the limited twin of this process's
                                        // elevated token, as a standard user's console is
};

struct RunResult {
    DWORD status = (DWORD)-1;       // the exit status; -1 when the process did not start
    std::string output;             // its standard output, byte for byte
    std::vector<std::string> boxes; // texts of the "zantro.dll" message boxes it showed
    int dialogs = 0;                // file-open dialogs it showed
};

// Runs a command line and waits for it; each message box captioned "zantro.dll" is recorded
// and closed, and each file-open dialog answered from the options.
RunResult Run(const std::string &commandLine, const RunOptions &options = {});

// The build's installer, run silently as a standard user with the options (/DB=, /D=); and
// the uninstaller of an install folder, run silently in place, as the quiet uninstall string
// runs it, so that it ends only when its work is done. Each gives the exit status.
// The installer runs in the directory given (the caller's when null); another installer may be
// named.
std::string InstallerPath();
DWORD RunInstaller(const std::string &options, const char *directory = nullptr,
                   const std::string &installer = "");
DWORD RunUninstaller(const std::string &folder);

// A native-messaging frame: the text's length in 32 bits, little-endian, then the text.
std::string Frame(const std::string &text);
// The texts of the frames one after the other; a piece that is no whole frame is kept as
// "<torn: N bytes>".
std::vector<std::string> Unframe(const std::string &bytes);

// A browser host, started with pipes for its input and output, that stays for many messages
// until the holder goes: the end of its input ends the host.
class HostProcess {
public:
    explicit HostProcess(const std::string &program);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // One message and its reply.
    void Send(const std::string &frame) { SendMany(frame, 1); }

    // Many messages, sent at once without waiting for each reply, as a long-lived port may;
    // returns when every reply (of replyBytes a frame: {"ok":true} takes 15) has come. The
    // pipe's own cost per write stays out of the figure as far as it can: the messages go in
    // one write.
    void SendMany(const std::string &frame, int count, size_t replyBytes = 15);

    // Bytes to its input, which stays open; and what its output gave within the time, up to
    // count bytes.
    bool Write(const std::string &bytes);
    std::string Receive(size_t count, DWORD milliseconds);

private:
    HANDLE input_ = nullptr, output_ = nullptr;
    PROCESS_INFORMATION process_ = {};
};

// A BSTR owned by the holder.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring &text) : bstr_(SysAllocStringLen(text.data(), (UINT)text.size())) {}
    ~Bstr() { SysFreeString(bstr_); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR get() const { return bstr_; }

private:
    BSTR bstr_ = nullptr;
};

// AddRoundList's four arguments as IDispatch::Invoke takes them: last argument first.
inline void AddRoundListArgs(VARIANT args[4], BSTR title, BSTR url, LONG sw, LONG depth)
{
    V_VT(&args[3]) = VT_BSTR, V_BSTR(&args[3]) = title;
    V_VT(&args[2]) = VT_BSTR, V_BSTR(&args[2]) = url;
    V_VT(&args[1]) = VT_I4, V_I4(&args[1]) = sw;
    V_VT(&args[0]) = VT_I4, V_I4(&args[0]) = depth;
}

// The component of this bitness loaded with LoadLibrary, the install directory's or the copy
// at the path; its exports.
class Component {
public:
    explicit Component(const std::string &path = InstallPath(kBitness.componentFile));
    ~Component();
    HMODULE module = nullptr;
    HRESULT(WINAPI *DllCanUnloadNow)() = nullptr;
    HRESULT(WINAPI *DllGetClassObject)(REFCLSID, REFIID, void **) = nullptr;
    HRESULT(WINAPI *DllRegisterServer)() = nullptr;
    HRESULT(WINAPI *DllUnregisterServer)() = nullptr;
    HRESULT(WINAPI *DllInstall)(BOOL, LPCWSTR) = nullptr;

    // A new Sarver object through the class object, or null.
    ISarver *CreateSarver();
};

// Every message box shown on this thread while the watcher lives is recorded and closed.
class MessageBoxWatcher {
public:
    struct Box {
        std::string caption;
        std::string text;
        LONG style;
    };
    MessageBoxWatcher();
    ~MessageBoxWatcher();
    std::vector<Box> boxes;
    std::vector<HWND> answered;

    // The texts of the boxes, all of which must have the caption "zantro.dll".
    std::vector<std::string> Texts() const;

private:
    HHOOK hook_ = nullptr;
};

// A fresh, empty key in place of a predefined one (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) for
// this process while the holder lives; it is kept under HKEY_CURRENT_USER and removed after.
class ScratchHive {
public:
    ScratchHive(HKEY predefined, const char *prefix);
    ~ScratchHive();
    ScratchHive(const ScratchHive &) = delete;
    ScratchHive &operator=(const ScratchHive &) = delete;

protected:
    HKEY scratch_ = nullptr;

private:
    HKEY predefined_;
    std::string name_;
};

// A fresh, empty HKEY_CURRENT_USER for this process while the holder lives.
class ScratchUserHive : public ScratchHive {
public:
    ScratchUserHive() : ScratchHive(HKEY_CURRENT_USER, "") {}
};

// A fresh, empty HKEY_LOCAL_MACHINE for this process while the holder lives: the machine's
// policy that a test writes is its own, and none that another test writes meanwhile is read.
class ScratchMachineHive : public ScratchHive {
public:
    ScratchMachineHive() : ScratchHive(HKEY_LOCAL_MACHINE, "machine-") {}
    // Writes the machine's policy for the patrol database (REG_EXPAND_SZ, or another type).
    void SetPolicy(const std::wstring &path, DWORD type = REG_EXPAND_SZ);
    void RemovePolicy();
};

// A scratch folder, removed with its files when the holder goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string Path(const std::string &name) const { return path_ + "\\" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The file's bytes from the given offset on, or "<missing>".
std::string ReadBytes(const std::string &path, LONG from = 0);
void WriteBytes(const std::string &path, const std::string &bytes);
bool Exists(const std::string &path);

// Stores the settings record as the setup tool does (REG_SZ with its NUL).
void StorePath(const std::string &path);

// A patrol database SarveDB.dat in the folder, holding the bytes, named by the settings record.
std::string NewDatabase(const ScratchFolder &folder, const std::string &bytes = "");


// regsvr32.exe with the given switches on the component of this bitness, started in the
// directory as the setup tool starts it; gives its exit status.
DWORD Regsvr32(const std::string &switches, const std::string &directory = InstallDir());

// Registry reading for assertions: a value's data as text, however long, or "<missing>".
// view: KEY_WOW64_32KEY or KEY_WOW64_64KEY for that view of the registry, 0 for this process's.
std::string ValueOf(HKEY root, const std::string &key, const char *name, DWORD *type = nullptr,
                    REGSAM view = 0);
bool KeyExists(HKEY root, const std::string &key, REGSAM view = 0);
std::vector<std::string> SubKeys(HKEY root, const std::string &key);
std::vector<std::string> ValueNames(HKEY root, const std::string &key);
// Every key and value under the key, a line each in order ("sub\\key|name|type|data"), for
// comparing what two registrations wrote; empty when the key is missing.
std::vector<std::string> Tree(HKEY root, const std::string &key, REGSAM view = 0);

// The keys that a registration of either bitness writes under its classes root.
constexpr const char *kRegistrationKeys[] = {
    "CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}",
    "Zantro.Sarver",
    "Zantro.Sarver.1",
    "TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}",
    "Interface\\{5D2CAA67-DCA6-46D0-B272-E49FB015FF64}",
};
// The trees of those keys under the classes root of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER,
// in both views of the registry, each line led by its view and key; empty when none is there.
std::vector<std::string> RegistrationEntries(HKEY root,
                                             const std::string &classes = "Software\\Classes");
// Deletes those keys under both classes roots, in both views: a test that registers starts
// from nothing, whatever an earlier one left.
void ClearRegistrations();

} // namespace test
