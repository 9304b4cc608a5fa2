#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// The bytes of a short text as one number, read with at most two loads whatever its length:
// two texts of the same length up to eight bytes are equal exactly when their keys are. A
// longer text gives its first eight bytes.
inline uint64_t shortTextKey(std::string_view text) {
    const char* at = text.data();
    const size_t size = text.size();
    if (size >= 8) {
        uint64_t head;
        std::memcpy(&head, at, 8);
        return head;
    }
    if (size >= 4) {
        // The first four bytes and the last four, overlapping when fewer than eight.
        uint32_t first;
        uint32_t last;
        std::memcpy(&first, at, 4);
        std::memcpy(&last, at + size - 4, 4);
        return first | uint64_t{last} << 32;
    }
    if (size > 0) {
        return uint64_t{static_cast<unsigned char>(at[0])} |
               uint64_t{static_cast<unsigned char>(at[size / 2])} << 8 |
               uint64_t{static_cast<unsigned char>(at[size - 1])} << 16;
    }
    return 0;
}

// The last eight bytes of a text of eight bytes or more: with its key, it tells texts of up to
// sixteen bytes apart.
inline uint64_t shortTextTail(std::string_view text) {
    uint64_t tail = 0;
    if (text.size() >= 8) {
        std::memcpy(&tail, text.data() + text.size() - 8, 8);
    }
    return tail;
}
