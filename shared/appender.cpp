/*
 * The patrol entry appender. Each step that fails ends the append with its own text; the
 * database is opened and closed within the call, and nothing is allocated.
 */
#include "appender.h"

#include "registry.h"

namespace zantro {
namespace {

constexpr DWORD kWaitMilliseconds = 2000;
// A database of 4 GiB or more is not written to.
constexpr ULONGLONG kLargestDatabase = 0xFFFFFFFFull;

// Converts a string into the ANSI code page, into at most room bytes (room > 0) at the given
// place, its terminator included. Gives the length without the terminator, or -1 when it does
// not fit.
int ToAnsi(const wchar_t *text, char *at, int room)
{
    int written =
        WideCharToMultiByte(CP_ACP, 0, text ? text : L"", -1, at, room, nullptr, nullptr);
    if (written <= 0)
        return -1;
    // A TAB, CR or LF inside a field would split or shift the entry. No trail byte of an ANSI
    // double-byte code page lies below 0x40, so these bytes are always whole characters.
    for (int i = 0; i < written - 1; i++) {
        if (at[i] == '\t' || at[i] == '\r' || at[i] == '\n')
            at[i] = ' ';
    }
    return written - 1;
}

// Writes a TAB and the number in decimal; gives the place after it.
char *PutNumber(char *at, LONG value)
{
    *at++ = '\t';
    DWORD magnitude = value < 0 ? 0u - (DWORD)value : (DWORD)value;
    if (value < 0)
        *at++ = '-';
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count)
        *at++ = digits[--count];
    return at;
}

// Opens the database; another writer, or the patrol tool, may hold it for a moment: an open
// refused for sharing is tried again until it succeeds or the wait is over.
HANDLE OpenWaiting(const char *path, DWORD access, DWORD share)
{
    DWORD start = GetTickCount();
    for (;;) {
        HANDLE file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            GetTickCount() - start >= kWaitMilliseconds)
            return file;
        Sleep(1);
    }
}

// Opens the database for this writer alone, for reading and writing, or for writing alone
// where reading is refused.
HANDLE OpenExclusive(const char *path, bool *readable)
{
    HANDLE file = OpenWaiting(path, GENERIC_READ | GENERIC_WRITE, 0);
    *readable = file != INVALID_HANDLE_VALUE;
    if (!*readable && GetLastError() == ERROR_ACCESS_DENIED)
        file = OpenWaiting(path, GENERIC_WRITE, 0);
    return file;
}

bool WriteWhole(HANDLE file, const char *data, DWORD length)
{
    DWORD written = 0;
    return WriteFile(file, data, length, &written, nullptr) && written == length;
}

// The database's path from the settings record, with its NUL.
const char *ReadDatabasePath(char *buffer, DWORD size)
{
    // Read access is enough: the appender never changes the settings record.
    RegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return kOpenRegistry;

    DWORD type = 0;
    DWORD count = size;
    LONG status = RegQueryValueExA(key.get(), kDatabasePathValue, nullptr, &type, (BYTE *)buffer,
                                   &count);
    bool terminated = false;
    for (DWORD i = 0; status == ERROR_SUCCESS && i < count && !terminated; i++)
        terminated = buffer[i] == '\0';
    // Missing, larger than the buffer, or without a NUL of its own within it.
    return terminated ? nullptr : kQueryRegistry;
}

} // namespace

PatrolDatabase::~PatrolDatabase()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

const char *PatrolDatabase::OpenPatrolDatabase(char (&path)[kDatabasePathSize], bool toRead)
{
    if (const char *failure = ReadDatabasePath(path, sizeof(path)))
        return failure;
    if (toRead) {
        // Others may go on reading and writing it meanwhile.
        file_ = OpenWaiting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (file_ == INVALID_HANDLE_VALUE)
            return kOpenDatabase;
        readable_ = true;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file_, &size))
            return kSeekDatabase;
        size_ = size.QuadPart;
        return nullptr;
    }
    file_ = OpenExclusive(path, &readable_);
    if (file_ == INVALID_HANDLE_VALUE)
        return kOpenDatabase;

    // One move serves both the end and the last byte: to the byte before the end, then reading
    // it leaves the file pointer at the end. A list whose last line lacks its line end gets
    // one before the new entry. Only an empty file refuses the move, as a negative seek, and
    // its end is where the pointer already is. Without read access the move is to the end
    // itself: from the byte before it, the entry would overwrite the database's last byte.
    // (Wine opens every file for reading as well, so only Windows takes this road with a file.)
    LARGE_INTEGER move, position;
    move.QuadPart = -(LONGLONG)readable_;
    char last = '\n';
    DWORD read = 1;
    if (SetFilePointerEx(file_, move, &position, FILE_END)) {
        size_ = position.QuadPart + readable_;
        if (readable_ && !ReadFile(file_, &last, 1, &read, nullptr))
            read = 0;
    } else if (!readable_ || GetLastError() != ERROR_NEGATIVE_SEEK) {
        read = 0;
    }
    lineOpen_ = last != '\n';
    return read == 1 && size_ <= kLargestDatabase ? nullptr : kSeekDatabase;
}

const char *PatrolDatabase::Append(const char *lines, DWORD length)
{
    LARGE_INTEGER end;
    end.QuadPart = size_;
    if (moved_ && !SetFilePointerEx(file_, end, nullptr, FILE_BEGIN))
        return kWriteDatabase;
    if ((!lineOpen_ || WriteWhole(file_, "\r\n", 2)) && WriteWhole(file_, lines, length))
        return nullptr;

    // Never leave half an entry: cut the file back to what it held before the call.
    if (SetFilePointerEx(file_, end, nullptr, FILE_BEGIN))
        SetEndOfFile(file_);
    return kWriteDatabase;
}

int AnsiAddress(const wchar_t *url, char (&address)[kLineSize])
{
    return ToAnsi(url, address, kLineSize);
}

DWORD FormatPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth,
                        char (&line)[kLineBufferSize])
{
    // The fields go straight into the line; past its 1024 bytes there is room for the numbers
    // and the line end of a line that is then refused as too long.
    // A title of 1022 bytes leaves room for the address's terminator; a longer one could not
    // make a line that fits anyway.
    int titleLength = ToAnsi(title, line, kLineSize - 1);
    if (titleLength < 0)
        return 0;
    char *at = line + titleLength;
    *at++ = '\t';
    int urlLength = ToAnsi(url, at, kLineSize - titleLength - 1);
    if (urlLength < 0)
        return 0;
    at = PutNumber(PutNumber(at + urlLength, sw), depth);
    *at++ = '\r';
    *at++ = '\n';
    // The line and its NUL fill at most 1024 bytes.
    DWORD length = (DWORD)(at - line);
    if (length >= (DWORD)kLineSize)
        return 0;
    *at = '\0';
    return length;
}

const char *AppendPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth,
                              char (&path)[kDatabasePathSize])
{
    PatrolDatabase database;
    if (const char *failure = database.OpenPatrolDatabase(path))
        return failure;
    char line[kLineBufferSize];
    DWORD length = FormatPatrolEntry(title, url, sw, depth, line);
    if (!length)
        return kEntryTooLong;
    return database.Append(line, length);
}

const char *CheckPatrolDatabase(char (&path)[kDatabasePathSize])
{
    PatrolDatabase database;
    return database.OpenPatrolDatabase(path);
}

} // namespace zantro
