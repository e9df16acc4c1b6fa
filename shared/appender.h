/*
 * The patrol entry appender, shared by the component and the browser host: reads the
 * database path from the settings record (or, for a user without one, the machine's policy)
 * and appends one line "title TAB url TAB sw TAB
 * depth CR LF" in the ANSI code page to the end of the existing patrol database.
 */
#pragma once

#include <windows.h>

namespace zantro {

// The failures' fixed texts; a caller that tells them apart compares with these.
inline constexpr char kOpenRegistry[] = "failed to open registory";
inline constexpr char kQueryRegistry[] = "failed to query registory";
inline constexpr char kOpenDatabase[] = "failed to open SarveDB.dat";
inline constexpr char kSeekDatabase[] = "failed to move file pointer to end of SarveDB.dat";
inline constexpr char kWriteDatabase[] = "failed to write SarveDB.dat";
inline constexpr char kEntryTooLong[] = "entry too long for SarveDB.dat";
inline constexpr char kReadDatabase[] = "failed to read SarveDB.dat";

// Where the database's path came from: the user's settings record, or the machine's policy for
// a user who has none.
enum class PathSource { None, User, Policy };

// The room for the database's path from the settings record, its NUL included.
constexpr DWORD kDatabasePathSize = 1024;
// An entry's line, or an address as it is written, and its NUL fill at most this.
constexpr int kLineSize = 1024;
// The room for the line, and for the numbers and the line end of one that does not fit.
constexpr int kLineBufferSize = kLineSize + 32;

// Appends one entry. Gives null when it is written, or else the fixed text of the failure,
// which the caller tells the user: "failed to open SarveDB.dat", and so on. A null string
// counts as empty, and a NUL ends a string. Once the settings record was read, path holds
// the database's path from it (ANSI, with its NUL).
const char *AppendPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth,
                              char (&path)[kDatabasePathSize]);

inline const char *AppendPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw,
                                     LONG depth)
{
    char path[kDatabasePathSize];
    return AppendPatrolEntry(title, url, sw, depth, path);
}

// The patrol database: open for an append, for this process alone, for reading too where it
// allows that, and at its end; or open to be read. Closed when the holder goes.
class PatrolDatabase {
public:
    PatrolDatabase() = default;
    ~PatrolDatabase();
    PatrolDatabase(const PatrolDatabase &) = delete;
    PatrolDatabase &operator=(const PatrolDatabase &) = delete;

    // Reads the settings record and opens the database it names, for an append, or only to
    // read it, while others may go on using it. Gives null, or the failure's text. Once the
    // settings record was read, path holds the database's path from it.
    const char *OpenPatrolDatabase(char (&path)[kDatabasePathSize], bool toRead = false);
    // Appends whole lines at the end, after the line end that an open last line lacks. Gives
    // null, or the failure's text; a failed write leaves the database as it was.
    const char *Append(const char *lines, DWORD length);

    // For reading the database from its start; Append goes back to its end.
    HANDLE handle()
    {
        moved_ = true;
        return file_;
    }
    // Its size when it was opened: what is read of it, however a device answers.
    ULONGLONG size() const { return size_; }
    // Whether the database could be opened for reading too.
    bool readable() const { return readable_; }
    // Whether its last line lacks its line end: the next line appended gets the line end first.
    bool lineOpen() const { return lineOpen_; }
    // Where its path came from, once one was read.
    PathSource source() const { return source_; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    ULONGLONG size_ = 0;
    bool readable_ = false, lineOpen_ = false, moved_ = false;
    PathSource source_ = PathSource::None;
};

// An entry's line, "title TAB url TAB sw TAB depth CR LF" in the ANSI code page, with its NUL.
// Gives its length without the NUL, or 0 when it does not fit. In code page 932 a character's
// other forms go as the one form that the code page has (a WAVE DASH as 81 60); replaced, where
// given, gets how many characters of the line the code page could not write as they are.
DWORD FormatPatrolEntry(const wchar_t *title, const wchar_t *url, LONG sw, LONG depth,
                        char (&line)[kLineBufferSize], int *replaced = nullptr);

// An address as its entry's line holds it (its characters' forms as FormatPatrolEntry writes
// them), with its NUL. Gives its length without the NUL, or
// -1 when it does not fit.
int AnsiAddress(const wchar_t *url, char (&address)[kLineSize]);

// Whether an entry could be appended now: the database is opened and positioned as for an
// append, then closed, and nothing is written. Gives null, with the database's path from the
// settings record (ANSI, with its NUL), or the text of the append's failure; and where the path
// came from.
const char *CheckPatrolDatabase(char (&path)[kDatabasePathSize], PathSource *source = nullptr);

} // namespace zantro
