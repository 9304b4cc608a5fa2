#include "AsciiText.h"

std::string trimBlanks(std::string_view text) {
    return std::string(trimBlanksView(text));
}

std::string_view trimBlanksView(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = lowerAsciiByte(c);
    }
    return lower;
}
