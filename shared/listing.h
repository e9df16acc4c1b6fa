/*
 * Which addresses the patrol database lists already. A line of the entries' own layout (a
 * title, an address, two whole numbers, perhaps more fields) lists only its address: a title
 * that reads as an address lists nothing. A line of any other layout, which the patrol program
 * may keep, lists every whole field (between the line's start or a TAB and a TAB, a line end or
 * the end). An address with a #fragment counts as listed when the address without it is.
 * Addresses are compared as their entries' lines would hold them, in the ANSI code page
 * (AnsiAddress). A CR LF, a CR alone and a LF alone each end a line.
 *
 * The database is first only searched for each address's bytes at a field's start: where none
 * is, that one reading is all. Otherwise it is read again, and only the lines that hold one
 * are read field by field; the others are only counted.
 */
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zantro {

// Reads the database's next bytes for the check, as ReadFile does: in read_piece.cpp, where a
// test's build of the host puts one that fails in its place.
bool ReadPiece(HANDLE file, char *buffer, DWORD size, DWORD *read);

class ListedAddresses {
public:
    // An address to look for, as AnsiAddress gives it; gives its index.
    size_t Add(const char *address, int length);

    // The database's next bytes; End after the last of them.
    void Feed(const char *data, size_t size);
    void End();

    // The line (from 1) of the first that lists the address of that index, or 0.
    DWORD Line(size_t index) const { return addresses_[index].line; }
    bool AllFound() const { return found_ == addresses_.size(); }

    // Reads the open database's first size bytes, its size when it was opened. Gives false
    // when they cannot be read whole; stops early once every address was found. The bytes are
    // first only searched: where no address is there, they are read once, and their lines are
    // counted only when countLines says that the bytes fed after them need the count (Line of
    // an address that those list).
    bool Read(HANDLE file, ULONGLONG size, bool countLines = false);

private:
    // Whether any address is in the database's first size bytes at a field's start, with a
    // break or a fragment after it: its bytes searched only.
    bool Look(HANDLE file, ULONGLONG size, bool *seen);
    // The bytes field by field, from where the bytes fed before ended.
    void Scan(const char *data, size_t size);
    void EndField();
    void EndLine();
    // Where the first address not found yet starts as a whole field's start between from and
    // to (whole lines), or to.
    size_t NextCandidate(const char *data, size_t from, size_t to);

    struct Address {
        std::string text;
        size_t whole, base; // the lengths with and without a #fragment
        size_t probe;       // which of its bytes Find tries besides its last
        DWORD line;
        const char *next; // where it was seen next in the bytes at hand, by NextCandidate
    };
    std::vector<Address> addresses_;
    size_t found_ = 0, longest_ = 0;
    DWORD lines_ = 0;
    bool afterCR_ = false;

    // The line that the bytes fed so far end inside: whether any of it was fed, the index of
    // its field that they end inside, whether its third and fourth fields are whole numbers so
    // far, and the addresses that its fields hold, with the field's index.
    bool inLine_ = false;
    size_t field_ = 0;
    bool numbers_ = true;
    std::vector<std::pair<size_t, size_t>> held_;
    // The field that they end inside: its length, its bytes while it is no longer than the
    // longest address (a longer field lists none), and what its bytes are as a number so far.
    size_t openLength_ = 0;
    std::string open_;
    enum { kEmpty, kSign, kDigits, kNoNumber } number_ = kEmpty;
};

} // namespace zantro
