/*
 * Which addresses the patrol database lists already. An address is listed when a line holds
 * it as a whole field (between the line's start or a TAB and a TAB, CR, LF or the end), in
 * whatever layout the line has; an address with a #fragment counts as listed when the address
 * without it is. Addresses are compared as their entries' lines would hold them, in the ANSI
 * code page (AnsiAddress).
 */
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zantro {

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
    // when they cannot be read whole; stops early once every address was found.
    bool Read(HANDLE file, ULONGLONG size);

private:
    void Field(const char *field, size_t length);

    struct Address {
        std::string text;
        size_t whole, base; // the lengths with and without a #fragment
        DWORD line;
    };
    std::vector<Address> addresses_;
    size_t found_ = 0, longest_ = 0;
    DWORD lines_ = 0;
    // The field that the bytes fed so far end inside: its length, and its bytes while it is no
    // longer than the longest address (a longer field lists none).
    size_t openLength_ = 0;
    std::string open_;
};

} // namespace zantro
