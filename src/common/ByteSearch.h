#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The position of the first byte at or after from that is one of kSet, or npos. Payloads and
// addresses are read sixteen bytes a step, comparing each step with every byte of the set.
template <char... kSet>
size_t findFirstOf(std::string_view text, size_t from) {
    static_assert(sizeof...(kSet) > 0);
#if defined(__SSE2__)
    while (from + 16 <= text.size()) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(kSet)))), ...);
        if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
            return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        from += 16;
    }
#endif
    for (; from < text.size(); ++from) {
        const char c = text[from];
        if (((c == kSet) || ...)) {
            return from;
        }
    }
    return std::string_view::npos;
}

// The position of the last c in text, or npos; the C library reads backwards a vector a step
// where std::string_view::rfind goes byte by byte.
inline size_t findLast(std::string_view text, char c) {
    const void* found = text.empty() ? nullptr : ::memrchr(text.data(), c, text.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<size_t>(static_cast<const char*>(found) - text.data());
}

// Whether text holds a control character or blank (a byte up to 0x20) or one of kSet, read
// sixteen bytes a step like findFirstOf.
template <char... kSet>
bool holdsBlankOrAnyOf(std::string_view text) {
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i highestBlank = _mm_set1_epi8(0x20);
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // A byte is at most 0x20 when the unsigned minimum with 0x20 leaves it as it is.
        __m128i hits = _mm_cmpeq_epi8(_mm_min_epu8(block, highestBlank), block);
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(kSet)))), ...);
        if (_mm_movemask_epi8(hits) != 0) {
            return true;
        }
    }
#endif
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) <= 0x20 || ((c == kSet) || ...)) {
            return true;
        }
    }
    return false;
}
