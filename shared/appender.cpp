/*
 * The patrol entry appender: reads the database path from the settings record and appends
 * one line "title TAB url TAB sw TAB depth CR LF" in the ANSI code page to the end of the
 * existing patrol database. Every failure is told to the user in one message box; the call
 * itself always succeeds.
 */
#include "zantro_private.h"

#include "../shared/registry.h"

namespace {

constexpr DWORD kBufferSize = 1024;
constexpr DWORD kWaitMilliseconds = 2000;
// Positions past 4 GiB - 1 are not written to.
constexpr ULONGLONG kLargestDatabase = 0xFFFFFFFFull;

const char kOpenRegistry[] = "failed to open registory";
const char kQueryRegistry[] = "failed to query registory";
const char kOpenDatabase[] = "failed to open SarveDB.dat";
const char kSeekDatabase[] = "failed to move file pointer to end of SarveDB.dat";
const char kWriteDatabase[] = "failed to write SarveDB.dat";
const char kEntryTooLong[] = "entry too long for SarveDB.dat";

// An open file handle, closed when the holder goes.
class FileHandle {
public:
    explicit FileHandle(HANDLE file) : file_(file) {}
    ~FileHandle()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    HANDLE get() const { return file_; }

private:
    HANDLE file_;
};

// Converts an automation string into the ANSI code page. A null string counts as empty.
// Gives the length without the terminator, or -1 when the ANSI form does not fit.
int ToAnsi(BSTR text, char *buffer)
{
    int written = WideCharToMultiByte(CP_ACP, 0, text ? text : L"", -1, buffer, kBufferSize,
                                      nullptr, nullptr);
    if (written <= 0)
        return -1;
    // A TAB, CR or LF inside a field would split or shift the entry. No trail byte of an ANSI
    // double-byte code page lies below 0x40, so these bytes are always whole characters.
    for (int i = 0; i < written - 1; i++) {
        if (buffer[i] == '\t' || buffer[i] == '\r' || buffer[i] == '\n')
            buffer[i] = ' ';
    }
    return written - 1;
}

int DecimalLength(LONG value)
{
    DWORD magnitude = value < 0 ? 0u - (DWORD)value : (DWORD)value;
    int length = value < 0 ? 2 : 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        length++;
    }
    return length;
}

// Another writer, or the patrol tool, may hold the database for a moment: an open refused
// for sharing is tried again until it succeeds or the wait is over.
HANDLE OpenExclusive(const char *path, DWORD access)
{
    DWORD start = GetTickCount();
    for (;;) {
        HANDLE file = CreateFileA(path, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            GetTickCount() - start >= kWaitMilliseconds)
            return file;
        Sleep(1);
    }
}

bool WriteWhole(HANDLE file, const char *data, DWORD length)
{
    DWORD written = 0;
    return WriteFile(file, data, length, &written, nullptr) && written == length;
}

} // namespace

void CSarver::ReportError(const char *text)
{
    MessageBoxA(nullptr, text, "zantro.dll", MB_OK);
}

int CSarver::ReadDatabasePath(char *buffer, DWORD size)
{
    // Read access is enough: the component never changes the settings record.
    zantro::RegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, zantro::kSettingsKey, 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS) {
        ReportError(kOpenRegistry);
        return -1;
    }

    DWORD type = 0;
    DWORD count = size;
    LONG status = RegQueryValueExA(key.get(), zantro::kDatabasePathValue, nullptr, &type,
                                   (BYTE *)buffer, &count);
    bool terminated = false;
    for (DWORD i = 0; status == ERROR_SUCCESS && i < count && !terminated; i++)
        terminated = buffer[i] == '\0';
    if (!terminated) {
        // Missing, larger than the buffer, or without a NUL of its own within it.
        ReportError(kQueryRegistry);
        return -1;
    }
    return 0;
}

HANDLE CSarver::OpenPatrolDatabase(ULONGLONG *size, bool *lineOpen)
{
    char path[kBufferSize];
    if (ReadDatabasePath(path, sizeof(path)) != 0)
        return INVALID_HANDLE_VALUE;

    // Read access as well, for the last byte; share mode 0 keeps every other opener out. A
    // database that may be written but not read is appended to without the last-byte check.
    bool readable = true;
    HANDLE file = OpenExclusive(path, GENERIC_READ | GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        file = OpenExclusive(path, GENERIC_WRITE);
    }
    if (file == INVALID_HANDLE_VALUE) {
        ReportError(kOpenDatabase);
        return INVALID_HANDLE_VALUE;
    }

    // One move serves both the end and the last byte: to the byte before the end, then reading
    // it leaves the file pointer at the end. A list whose last line lacks its line end gets
    // one before the new entry. Only an empty file refuses the move, as a negative seek, and
    // its end is where the pointer already is. A database of 4 GiB or more is not written.
    LARGE_INTEGER move, position;
    move.QuadPart = readable ? -1 : 0;
    bool reached = SetFilePointerEx(file, move, &position, FILE_END);
    *size = reached ? position.QuadPart - move.QuadPart : 0;
    *lineOpen = false;
    if (reached && readable) {
        char last = 0;
        DWORD read = 0;
        reached = ReadFile(file, &last, 1, &read, nullptr) && read == 1;
        *lineOpen = last != '\n';
    } else if (!reached) {
        reached = readable && GetLastError() == ERROR_NEGATIVE_SEEK;
    }
    if (!reached || *size > kLargestDatabase) {
        ReportError(kSeekDatabase);
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

HRESULT CSarver::AddRoundList(BSTR title, BSTR url, LONG sw, LONG depth)
{
    ULONGLONG size = 0;
    bool lineOpen = false;
    FileHandle file(OpenPatrolDatabase(&size, &lineOpen));
    if (file.get() == INVALID_HANDLE_VALUE)
        return S_OK;

    char titleText[kBufferSize];
    char urlText[kBufferSize];
    char line[kBufferSize];
    int titleLength = ToAnsi(title, titleText);
    int urlLength = ToAnsi(url, urlText);
    // Three TABs and CR LF around the four fields; the line and its NUL fill at most the buffer.
    int length = titleLength + urlLength + DecimalLength(sw) + DecimalLength(depth) + 5;
    if (titleLength < 0 || urlLength < 0 || length >= (int)kBufferSize) {
        ReportError(kEntryTooLong);
        return S_OK;
    }

    wsprintfA(line, "%s\t%s\t%ld\t%ld\r\n", titleText, urlText, sw, depth);
    // The formatter's count is not trusted: a buffer filled to its last byte makes some
    // formatters report its whole size.
    if (lstrlenA(line) != length) {
        ReportError(kEntryTooLong);
        return S_OK;
    }
    bool written = (!lineOpen || WriteWhole(file.get(), "\r\n", 2)) &&
                   WriteWhole(file.get(), line, (DWORD)length);
    if (!written) {
        // Never leave half an entry: cut the file back to what it held before the call.
        LARGE_INTEGER end;
        end.QuadPart = size;
        if (SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN))
            SetEndOfFile(file.get());
        ReportError(kWriteDatabase);
    }
    return S_OK;
}
