/*
 * The patrol database's line ends, as its readers take them: a CR LF, a CR alone and a LF alone
 * each end one line. Shared by the host's check of the list and the installer's page, which
 * tells how many lines a file holds. Needs no C runtime.
 */
#pragma once

#include <emmintrin.h>
#include <stddef.h>

namespace zantro {

// The line ends among size bytes, which may be one piece of many: afterCR says whether the
// byte before them was a CR (whose LF then ends no second line) and is left saying it of
// their last byte. Sixteen bytes at a time: a LF, or a CR whose next byte is no LF.
__attribute__((target("sse2"))) inline unsigned long long CountLineEnds(const char *data,
                                                                        size_t size,
                                                                        bool *afterCR)
{
    if (!size)
        return 0;
    size_t at = 0;
    if (*afterCR && data[0] == '\n')
        at = 1;
    unsigned long long count = 0;
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (at + 17 <= size) {
        // Each byte of sums counts up to 255 ends before it is added up.
        __m128i sums = zero;
        for (int round = 0; round < 255 && at + 17 <= size; round++, at += 16) {
            __m128i here = _mm_loadu_si128((const __m128i *)(data + at));
            __m128i next = _mm_loadu_si128((const __m128i *)(data + at + 1));
            __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(here, lf),
                                        _mm_andnot_si128(_mm_cmpeq_epi8(next, lf),
                                                         _mm_cmpeq_epi8(here, cr)));
            sums = _mm_sub_epi8(sums, ends);
        }
        __m128i added = _mm_sad_epu8(sums, zero);
        count += (unsigned)_mm_cvtsi128_si32(added) +
                 (unsigned)_mm_cvtsi128_si32(_mm_srli_si128(added, 8));
    }
    for (; at < size; at++) {
        if (data[at] == '\n')
            count++;
        else if (data[at] == '\r' && (at + 1 == size || data[at + 1] != '\n'))
            count++;
    }
    *afterCR = data[size - 1] == '\r';
    return count;
}

} // namespace zantro
