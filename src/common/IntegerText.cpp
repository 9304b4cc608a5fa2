#include "IntegerText.h"

#include <charconv>

namespace integertext {
namespace {

// The unsigned number in base that is the whole text, or nothing.
std::optional<unsigned long long> wholeNumber(std::string_view text, int base) {
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<uint64_t> parseDecimal(std::string_view text) {
    return wholeNumber(text, 10);
}

std::optional<long long> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    const std::optional<unsigned long long> magnitude = wholeNumber(text, base);
    if (!magnitude) {
        return std::nullopt;
    }
    // Negated as an unsigned number: "-9223372036854775808" is the smallest integer, whose
    // magnitude has no signed form.
    return static_cast<long long>(negative ? 0 - *magnitude : *magnitude);
}

}  // namespace integertext
