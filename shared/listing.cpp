/*
 * Which addresses the patrol database lists already: the database searched for the addresses'
 * bytes, and only where they are read again, field by field where they are.
 */
#include "listing.h"

#include <emmintrin.h>

#include <cstring>

#include "lines.h"

namespace zantro {
namespace {

// The database is read in pieces of this size.
constexpr DWORD kPiece = 256 * 1024;
// An address as an entry's line holds it is shorter.
constexpr size_t kLineSize = 1024;

bool IsBreak(char c)
{
    return c == '\t' || c == '\r' || c == '\n';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The place of the first TAB, CR or LF from at on, or size. No trail byte of a double-byte code
// page lies below 0x40, so these bytes are always whole characters.
size_t NextBreak(const char *data, size_t at, size_t size)
{
    while (at < size && !IsBreak(data[at]))
        at++;
    return at;
}

// The place after the line end that ends the line holding at (a CR LF whole), or size.
size_t AfterLineEnd(const char *data, size_t at, size_t size)
{
    while (at < size && !IsLineEnd(data[at]))
        at++;
    if (at < size && data[at] == '\r' && at + 1 < size && data[at + 1] == '\n')
        at++;
    return at < size ? at + 1 : size;
}

// Whether bytes of the length found at at, between begin (a line's start, or the database's)
// and end, stand at a field's start and end there or where a #fragment begins.
bool AtFieldStart(const char *data, size_t begin, size_t at, size_t length, size_t end)
{
    bool starts = at == begin || IsBreak(data[at - 1]);
    return starts && (at + length == end || IsBreak(data[at + length]) || data[at + length] == '#');
}

// The place of the first byte where the bytes at data differ from needle's, or length.
size_t Mismatch(const char *data, const char *needle, size_t length)
{
    size_t at = 0;
    while (at < length && data[at] == needle[at])
        at++;
    return at;
}

// Where the bytes of needle (length > 0) are first found from from on, whole before to, or to.
// Thirty-two places at a time are tried for two of the needle's bytes, the one at *probe (at
// first its first) and its last, and only where both are there is the rest compared. Where the
// rest differs, the byte that differed first is the one tried from then on, in this call and
// the next ones: on a list of one site, whose every address begins and ends as the needle does,
// that is a byte which tells them apart.
__attribute__((target("sse2"))) size_t Find(const char *data, size_t from, size_t to,
                                            const char *needle, size_t length, size_t *probe)
{
    if (to - from < length)
        return to;
    __m128i tried = _mm_set1_epi8(needle[*probe]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    size_t at = from;
    const char *probed = data + *probe;
    const char *const ending = data + length - 1;
    for (const size_t limit = to - (length - 1); at + 32 <= limit; at += 32) {
        __m128i low = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(probed + at)), tried),
            _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(ending + at)), last));
        __m128i high = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(probed + at + 16)), tried),
            _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(ending + at + 16)), last));
        unsigned both = (unsigned)_mm_movemask_epi8(low) |
                        (unsigned)_mm_movemask_epi8(high) << 16;
        for (; both; both &= both - 1) {
            size_t place = at + __builtin_ctz(both);
            size_t differs = Mismatch(data + place, needle, length);
            if (differs == length)
                return place;
            // The places left in this block are each compared whole all the same.
            *probe = differs;
            tried = _mm_set1_epi8(needle[differs]);
            probed = data + differs;
        }
    }
    for (; at + length <= to; at++) {
        if (data[at] == needle[0] && memcmp(data + at, needle, length) == 0)
            return at;
    }
    return to;
}

} // namespace

size_t ListedAddresses::Add(const char *address, int length)
{
    Address added{std::string(address, length), (size_t)length, (size_t)length, 0, 0, nullptr};
    // An address that is only a fragment has no address without it.
    const char *hash = (const char *)memchr(address, '#', length);
    if (hash && hash != address)
        added.base = hash - address;
    if (added.whole > longest_)
        longest_ = added.whole;
    addresses_.push_back(added);
    return addresses_.size() - 1;
}

void ListedAddresses::EndField()
{
    if (field_ == 2 || field_ == 3)
        numbers_ = numbers_ && number_ == kDigits;
    size_t length = openLength_;
    for (size_t i = 0; length && length <= longest_ && i < addresses_.size(); i++) {
        const Address &address = addresses_[i];
        if (address.line || (length != address.whole && length != address.base))
            continue;
        if (memcmp(open_.data(), address.text.data(), length) == 0)
            held_.push_back({i, field_});
    }
    field_++;
    openLength_ = 0;
    open_.clear();
    number_ = kEmpty;
}

void ListedAddresses::EndLine()
{
    // Four fields or more whose third and fourth are whole numbers: an entry's layout, whose
    // second field alone is an address.
    bool entry = field_ >= 4 && numbers_;
    for (const auto &[index, field] : held_) {
        Address &address = addresses_[index];
        if (address.line || (entry && field != 1))
            continue;
        address.line = lines_ + 1;
        found_++;
    }
    held_.clear();
    inLine_ = false;
    field_ = 0;
    numbers_ = true;
}

void ListedAddresses::Scan(const char *data, size_t size)
{
    if (!size)
        return;
    size_t start = 0;
    if (afterCR_ && data[0] == '\n')
        start = 1; // the rest of a CR LF
    afterCR_ = false;
    while (start < size) {
        size_t at = NextBreak(data, start, size);
        if (at > start)
            inLine_ = true;
        if (openLength_ + (at - start) <= longest_)
            open_.append(data + start, at - start);
        openLength_ += at - start;
        if (field_ == 2 || field_ == 3) {
            for (size_t i = start; i < at && number_ != kNoNumber; i++) {
                bool digit = data[i] >= '0' && data[i] <= '9';
                number_ = digit                                  ? kDigits
                          : data[i] == '-' && number_ == kEmpty ? kSign
                                                                 : kNoNumber;
            }
        }
        if (at == size)
            return; // the field goes on in the next bytes
        EndField();
        start = at + 1;
        if (data[at] == '\t') {
            inLine_ = true;
            continue;
        }
        EndLine();
        lines_++;
        if (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n')
            start++;
        else if (data[at] == '\r' && at + 1 == size)
            afterCR_ = true;
    }
}

size_t ListedAddresses::NextCandidate(const char *data, size_t from, size_t to)
{
    size_t first = to;
    for (Address &address : addresses_) {
        if (address.line)
            continue;
        // Where it was seen before still lies ahead, or the bytes are searched from here on:
        // for its bytes without a fragment at a field's start, and followed by a break or a
        // fragment.
        size_t at = address.next ? address.next - data : from;
        const size_t base = address.base;
        if (at < from || !address.next) {
            at = Find(data, from, to, address.text.data(), base, &address.probe);
            while (at < to && !AtFieldStart(data, from, at, base, to))
                at = Find(data, at + 1, to, address.text.data(), base, &address.probe);
        }
        address.next = data + at;
        if (at < first)
            first = at;
    }
    return first;
}

void ListedAddresses::Feed(const char *data, size_t size)
{
    if (!size || AllFound())
        return;
    for (Address &address : addresses_)
        address.next = nullptr;
    // The line that earlier bytes left open, field by field.
    size_t at = inLine_ || openLength_ ? AfterLineEnd(data, 0, size) : 0;
    Scan(data, at);
    // Whole lines: those without a candidate only counted.
    size_t last = size;
    while (last > at && !IsLineEnd(data[last - 1]))
        last--;
    while (at < last && !AllFound()) {
        size_t hit = NextCandidate(data, at, last);
        size_t start = hit;
        while (start > at && !IsLineEnd(data[start - 1]))
            start--;
        lines_ += (DWORD)CountLineEnds(data + at, start - at, &afterCR_);
        if (hit == last) {
            at = last;
            break;
        }
        at = AfterLineEnd(data, hit, size);
        Scan(data + start, at - start);
    }
    if (!AllFound())
        Scan(data + at, size - at);
}

void ListedAddresses::End()
{
    if (inLine_ || openLength_) {
        EndField();
        EndLine();
    }
    openLength_ = 0;
    open_.clear();
    afterCR_ = false;
}

bool ListedAddresses::Look(HANDLE file, ULONGLONG size, bool *seen)
{
    // Each piece is read after the last bytes of the one before, more than any address holds,
    // so that an address across two pieces is whole in the second, with the byte before it.
    static char buffer[kPiece + kLineSize + 1];
    const size_t keep = longest_ + 1;
    size_t kept = 0;
    for (bool first = true; size; first = false) {
        DWORD read = 0;
        DWORD want = size < kPiece ? (DWORD)size : kPiece;
        if (!ReadPiece(file, buffer + kept, want, &read))
            return false;
        if (!read)
            return true; // another program cut it shorter meanwhile
        size -= read;
        const size_t end = kept + read;
        for (Address &address : addresses_) {
            const size_t base = address.base;
            const char *text = address.text.data();
            for (size_t at = Find(buffer, 0, end, text, base, &address.probe); at < end;
                 at = Find(buffer, at + 1, end, text, base, &address.probe)) {
                // One at the start of the kept bytes, or one that the piece may go on after, was
                // or will be looked at with its neighbours, in the piece before or the next.
                if ((at == 0 && !first) || (at + base == end && size))
                    continue;
                if (AtFieldStart(buffer, 0, at, base, end)) {
                    *seen = true;
                    return true;
                }
            }
        }
        kept = end < keep ? end : keep;
        memmove(buffer, buffer + end - kept, kept);
    }
    return true;
}

bool ListedAddresses::Read(HANDLE file, ULONGLONG size, bool countLines)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return false;
    if (!countLines && !AllFound()) {
        bool seen = false;
        if (!Look(file, size, &seen))
            return false;
        if (!seen)
            return true; // no address is there: nothing more to read
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            return false;
    }
    static char piece[kPiece];
    while (size && !AllFound()) {
        DWORD read = 0;
        DWORD want = size < sizeof(piece) ? (DWORD)size : sizeof(piece);
        if (!ReadPiece(file, piece, want, &read))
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
