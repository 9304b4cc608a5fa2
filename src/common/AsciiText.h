#pragma once

#include <string>
#include <string_view>

// Text without the blanks and control characters (codes 0x00 to 0x20) at either end.
std::string trimBlanks(std::string_view text);
// The same without a copy: a view into text.
std::string_view trimBlanksView(std::string_view text);

// The byte lower-cased when it is 'A' to 'Z'; any other byte as it is. The one letter rule
// of every lower-casing in the suite.
constexpr char lowerAsciiByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Every byte 'A' to 'Z' lower-cased; all other bytes as they are.
std::string lowerAscii(std::string_view text);

// Whether text, its ASCII letters lower-cased, equals or contains lowerPart (itself lower
// case), and where lowerPart first occurs in it (npos: nowhere). Nothing is copied: these run
// over every payload, so they stay here to be inlined.
inline bool matchesLowerAsciiAt(std::string_view text, size_t at, std::string_view lowerPart) {
    for (size_t i = 0; i < lowerPart.size(); ++i) {
        if (lowerAsciiByte(text[at + i]) != lowerPart[i]) {
            return false;
        }
    }
    return true;
}

inline bool equalsLowerAscii(std::string_view text, std::string_view lowerPart) {
    return text.size() == lowerPart.size() && matchesLowerAsciiAt(text, 0, lowerPart);
}

inline size_t findLowerAscii(std::string_view text, std::string_view lowerPart) {
    if (lowerPart.empty()) {
        return 0;
    }
    if (lowerPart.size() > text.size()) {
        return std::string_view::npos;
    }
    // Only positions whose first byte could match are compared further.
    const char first = lowerPart[0];
    const char firstUpper =
        first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const size_t last = text.size() - lowerPart.size();
    for (size_t at = 0; at <= last; ++at) {
        if ((text[at] == first || text[at] == firstUpper) &&
            matchesLowerAsciiAt(text, at, lowerPart)) {
            return at;
        }
    }
    return std::string_view::npos;
}

inline bool containsLowerAscii(std::string_view text, std::string_view lowerPart) {
    return findLowerAscii(text, lowerPart) != std::string_view::npos;
}
