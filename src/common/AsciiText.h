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
