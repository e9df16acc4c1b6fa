/*
 * Which addresses the patrol database lists already: its fields, read in large pieces, each
 * compared with the addresses of the same length.
 */
#include "listing.h"

#include <cstdint>
#include <cstring>

namespace zantro {

size_t ListedAddresses::Add(const char *address, int length)
{
    Address added{std::string(address, length), (size_t)length, (size_t)length, 0};
    // An address that is only a fragment has no address without it.
    const char *hash = (const char *)memchr(address, '#', length);
    if (hash && hash != address)
        added.base = hash - address;
    if (added.whole > longest_)
        longest_ = added.whole;
    addresses_.push_back(added);
    return addresses_.size() - 1;
}

void ListedAddresses::Field(const char *field, size_t length)
{
    for (Address &address : addresses_) {
        if (address.line || (length != address.whole && length != address.base) || !length)
            continue;
        if (memcmp(field, address.text.data(), length) == 0) {
            address.line = lines_ + 1;
            found_++;
        }
    }
}

namespace {

// The place of the first TAB, CR or LF from at on, or size. No trail byte of a double-byte code
// page lies below 0x40, so these bytes are always whole characters. Four bytes at a time are
// passed over while none of them lies below 0x0E.
size_t NextBreak(const char *data, size_t at, size_t size)
{
    for (;;) {
        for (uint32_t four; at + 4 <= size; at += 4) {
            memcpy(&four, data + at, 4);
            if ((four - 0x0E0E0E0Eu) & ~four & 0x80808080u)
                break;
        }
        for (size_t end = at + 4 < size ? at + 4 : size; at < end; at++) {
            if (data[at] == '\t' || data[at] == '\r' || data[at] == '\n')
                return at;
        }
        if (at >= size)
            return size;
    }
}

} // namespace

void ListedAddresses::Feed(const char *data, size_t size)
{
    if (!size)
        return;
    size_t start = 0;
    for (size_t at; (at = NextBreak(data, start, size)) < size; start = at + 1) {
        size_t length = openLength_ + at - start;
        if (openLength_ && length <= longest_) {
            open_.append(data + start, at - start);
            Field(open_.data(), length);
        } else if (length <= longest_) {
            Field(data + start, length);
        }
        openLength_ = 0;
        open_.clear();
        if (data[at] == '\n')
            lines_++;
    }
    size_t rest = size - start;
    if (openLength_ + rest <= longest_)
        open_.append(data + start, rest);
    openLength_ += rest;
}

void ListedAddresses::End()
{
    if (openLength_ && openLength_ <= longest_)
        Field(open_.data(), openLength_);
    openLength_ = 0;
    open_.clear();
}

bool ListedAddresses::Read(HANDLE file, ULONGLONG size)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return false;
    static char piece[256 * 1024];
    while (size && !AllFound()) {
        DWORD read = 0;
        DWORD want = size < sizeof(piece) ? (DWORD)size : sizeof(piece);
        if (!ReadFile(file, piece, want, &read, nullptr))
            return false;
        if (!read)
            break; // another program cut it shorter meanwhile
        Feed(piece, read);
        size -= read;
    }
    End();
    return true;
}

} // namespace zantro
