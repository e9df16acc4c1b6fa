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

// The forms of a character that code page 932 has no byte for, each with the form whose byte
// the patrol program shows as that character: text typed on some systems, and pages made from
// it, carry the first, while code page 932 maps only the second.
constexpr struct {
    wchar_t lacked, kept;
} kForms932[] = {
    {0x00A2, 0xFFE0}, // CENT SIGN, 81 91
    {0x00A3, 0xFFE1}, // POUND SIGN, 81 92
    {0x00A5, 0x005C}, // YEN SIGN, 5C, the yen sign of the code page's single bytes
    {0x00A6, 0xFFE4}, // BROKEN BAR, FA 55
    {0x00AC, 0xFFE2}, // NOT SIGN, 81 CA
    {0x2014, 0x2015}, // EM DASH, 81 5C
    {0x2016, 0x2225}, // DOUBLE VERTICAL LINE, 81 61
    {0x2212, 0xFF0D}, // MINUS SIGN, 81 7C
    {0x301C, 0xFF5E}, // WAVE DASH, 81 60
};

wchar_t Form932(wchar_t c)
{
    for (const auto &form : kForms932) {
        if (form.lacked == c)
            return form.kept;
    }
    return c;
}

// Converts a string into the ANSI code page, into at most room bytes (room > 0) at the given
// place, its terminator included. Gives the length without the terminator, or -1 when it does
// not fit. In code page 932 a character's other form goes as the form that the code page has.
// A character that the code page cannot give back as it is (its replacement, or a look-alike)
// is counted in replaced.
int ToAnsi(const wchar_t *text, char *at, int room, int *replaced)
{
    const bool forms = GetACP() == 932;
    int length = 0;
    for (const wchar_t *c = text ? text : L""; *c;) {
        wchar_t unit[2] = {*c, 0};
        int units = IS_HIGH_SURROGATE(c[0]) && IS_LOW_SURROGATE(c[1]) ? 2 : 1;
        if (units == 2)
            unit[1] = c[1];
        else if (forms && unit[0] >= 0x80)
            unit[0] = Form932(unit[0]);
        c += units;
        char bytes[8];
        int count = 1;
        bytes[0] = (char)unit[0];
        // Every ANSI code page gives ASCII as it is.
        if (unit[0] >= 0x80) {
            count = WideCharToMultiByte(CP_ACP, 0, unit, units, bytes, sizeof(bytes), nullptr,
                                        nullptr);
            if (count <= 0)
                return -1;
            wchar_t back[4];
            int again = MultiByteToWideChar(CP_ACP, 0, bytes, count, back, 4);
            if (again != units || back[0] != unit[0] || (units == 2 && back[1] != unit[1]))
                ++*replaced;
        }
        if (length + count >= room)
            return -1;
        // A TAB, CR or LF inside a field would split or shift the entry. No trail byte of an
        // ANSI double-byte code page lies below 0x40, so these bytes are always whole
        // characters.
        for (int i = 0; i < count; i++) {
            char b = bytes[i];
            at[length++] = b == '\t' || b == '\r' || b == '\n' ? ' ' : b;
        }
    }
    at[length] = '\0';
    return length;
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

// Wide text of the appender's size on the process heap, freed when the holder goes: the
// appender's frames stay below a page.
class WideBuffer {
public:
    WideBuffer()
        : text_((wchar_t *)HeapAlloc(GetProcessHeap(), 0, kDatabasePathSize * sizeof(wchar_t)))
    {
    }
    ~WideBuffer()
    {
        if (text_)
            HeapFree(GetProcessHeap(), 0, text_);
    }
    WideBuffer(const WideBuffer &) = delete;
    WideBuffer &operator=(const WideBuffer &) = delete;

    wchar_t *get() const { return text_; }

private:
    wchar_t *text_;
};

// Whether every %NAME% of an expandable value names a variable that this user's environment
// has: one that it lacks would stay in the path as it stands.
bool VariablesDefined(const wchar_t *value)
{
    for (const wchar_t *at = value; *at; at++) {
        if (*at != L'%')
            continue;
        const wchar_t *end = at + 1;
        while (*end && *end != L'%')
            end++;
        if (!*end)
            return true; // a lone % is a character of the path
        wchar_t name[256];
        int length = (int)(end - at - 1);
        if (length >= (int)ARRAYSIZE(name))
            return false;
        if (length) {
            lstrcpynW(name, at + 1, length + 1);
            if (!GetEnvironmentVariableW(name, nullptr, 0))
                return false;
        }
        at = end;
    }
    return true;
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Whether a path is a full one, on a drive (C:\...) or a share (\\server\share\...): any other
// is taken from wherever the program that reads it runs.
bool IsFullPath(const wchar_t *path)
{
    wchar_t letter = path[0] | 0x20;
    if (letter >= L'a' && letter <= L'z' && path[1] == L':' && IsSeparator(path[2]))
        return true;
    if (!IsSeparator(path[0]) || !IsSeparator(path[1]))
        return false;
    // A server's name and a share's, each of one character at least.
    const wchar_t *at = path + 2;
    for (int part = 0; part < 2; part++) {
        const wchar_t *start = at;
        while (*at && !IsSeparator(*at))
            at++;
        if (at == start)
            return false;
        if (part == 0 && !*at++)
            return false;
    }
    return true;
}

// The machine's default from policy, expanded for this user, in the ANSI code page with its
// NUL. Gives null when it names a file, or the text of a value that cannot (not a full path, a
// variable that the user's environment lacks, or a path that the code page cannot carry), or
// none when there is no policy (no key, no value, or an empty one); present says whether there
// is one.
const char *ReadPolicyPath(char *buffer, DWORD size, const char *none, bool *present)
{
    *present = false;
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS)
        return none;
    WideBuffer path, back;
    if (!path.get() || !back.get())
        return kQueryRegistry;
    // The value as stored, read into the second buffer; another type is refused. Without a NUL
    // of its own it ends where it ends.
    DWORD type = 0;
    DWORD count = (kDatabasePathSize - 1) * sizeof(wchar_t);
    LONG status =
        RegQueryValueExW(key.get(), kPolicyValue, nullptr, &type, (BYTE *)back.get(), &count);
    if (status == ERROR_FILE_NOT_FOUND)
        return none;
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        back.get()[count / sizeof(wchar_t)] = L'\0';
        if (!back.get()[0])
            return none;
    }
    *present = true;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return kQueryRegistry;
    if (type == REG_SZ) {
        lstrcpynW(path.get(), back.get(), kDatabasePathSize);
    } else {
        if (!VariablesDefined(back.get()))
            return kQueryRegistry;
        DWORD needed = ExpandEnvironmentStringsW(back.get(), path.get(), kDatabasePathSize);
        if (needed == 0 || needed > kDatabasePathSize)
            return kQueryRegistry;
    }
    if (!IsFullPath(path.get()))
        return kQueryRegistry;

    // The path goes to the ANSI code page and must come back the same: a character that it
    // lacks would become a look-alike, or a backslash, and name another file.
    bool utf8 = GetACP() == CP_UTF8;
    BOOL lost = FALSE;
    if (WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                            path.get(), -1, buffer, (int)size, nullptr,
                            utf8 ? nullptr : &lost) <= 0 ||
        lost)
        return kQueryRegistry;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer, -1, back.get(),
                            kDatabasePathSize) <= 0)
        return kQueryRegistry;
    for (DWORD i = 0; back.get()[i] == path.get()[i]; i++) {
        if (!path.get()[i])
            return nullptr;
    }
    return kQueryRegistry;
}

// The database's path, with its NUL: the user's own settings record, or where the user has
// none, the machine's policy.
const char *ReadDatabasePath(char *buffer, DWORD size, PathSource *source)
{
    *source = PathSource::None;
    // Read access is enough: the appender never changes the settings record.
    RegKey key;
    const char *none = kOpenRegistry;
    LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, key.put());
    if (opened != ERROR_SUCCESS && opened != ERROR_FILE_NOT_FOUND)
        return kOpenRegistry; // a record that is there but cannot be read
    if (opened == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD count = size;
        LONG status = RegQueryValueExA(key.get(), kDatabasePathValue, nullptr, &type,
                                       (BYTE *)buffer, &count);
        if (status != ERROR_FILE_NOT_FOUND) {
            bool terminated = false;
            for (DWORD i = 0; status == ERROR_SUCCESS && i < count && !terminated; i++)
                terminated = buffer[i] == '\0';
            // Larger than the buffer, or without a NUL of its own within it.
            if (!terminated)
                return kQueryRegistry;
            *source = PathSource::User;
            return nullptr;
        }
        none = kQueryRegistry;
    }
    // A policy that is there is the path's source, also when it names no file that can be used.
    bool present = false;
    const char *failure = ReadPolicyPath(buffer, size, none, &present);
    if (present)
        *source = PathSource::Policy;
    return failure;
}

} // namespace

PatrolDatabase::~PatrolDatabase()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

const char *PatrolDatabase::OpenPatrolDatabase(char (&path)[kDatabasePathSize], bool toRead)
{
    if (const char *failure = ReadDatabasePath(path, sizeof(path), &source_))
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
    int replaced = 0;
    return ToAnsi(url, address, kLineSize, &replaced);
}

DWORD FormatPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth,
                        char (&line)[kLineBufferSize], int *replaced)
{
    int lost = 0;
    // The fields go straight into the line; past its 1024 bytes there is room for the numbers
    // and the line end of a line that is then refused as too long.
    // A title of 1022 bytes leaves room for the address's terminator; a longer one could not
    // make a line that fits anyway.
    int titleLength = ToAnsi(title, line, kLineSize - 1, &lost);
    if (titleLength < 0)
        return 0;
    char *at = line + titleLength;
    *at++ = '\t';
    int urlLength = ToAnsi(url, at, kLineSize - titleLength - 1, &lost);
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
    if (replaced)
        *replaced = lost;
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

const char *CheckPatrolDatabase(char (&path)[kDatabasePathSize], PathSource *source)
{
    PatrolDatabase database;
    const char *failure = database.OpenPatrolDatabase(path);
    if (source)
        *source = database.source();
    return failure;
}

} // namespace zantro
