#include "DelimitedText.h"

namespace {

bool isSeparatorBlank(char c) {
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

// A quoted item: the text up to the closing quote, a doubled quote standing for one.
std::string quotedItem(std::string_view text, size_t& pos) {
    std::string item;
    ++pos;  // opening quote
    while (pos < text.size() && text[pos] != '\0') {
        if (text[pos] == '"') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                item.push_back('"');
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        item.push_back(text[pos++]);
    }
    return item;
}

}  // namespace

std::vector<std::string> splitDelimited(std::string_view text, char delimiter) {
    return splitDelimited(text, delimiter, std::string_view::npos);
}

std::vector<std::string> splitDelimited(std::string_view text, char delimiter, size_t count) {
    std::vector<std::string> items;
    size_t pos = 0;
    // A zero byte ends the text, as it would for a C string; the text is read only as far as
    // the items asked for.
    auto atEnd = [&](size_t at) { return at >= text.size() || text[at] == '\0'; };
    auto skipBlanks = [&] {
        while (!atEnd(pos) && isSeparatorBlank(text[pos])) {
            ++pos;
        }
    };
    skipBlanks();
    while (!atEnd(pos) && items.size() < count) {
        if (text[pos] == '"') {
            items.push_back(quotedItem(text, pos));
        } else {
            const size_t start = pos;
            while (!atEnd(pos) && !isSeparatorBlank(text[pos]) && text[pos] != delimiter) {
                ++pos;
            }
            items.emplace_back(text.substr(start, pos - start));
        }
        skipBlanks();
        if (!atEnd(pos) && text[pos] == delimiter) {
            if (atEnd(pos + 1)) {
                items.emplace_back();
            }
            ++pos;
            skipBlanks();
        }
    }
    return items;
}
