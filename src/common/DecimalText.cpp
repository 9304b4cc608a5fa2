#include "DecimalText.h"

#include "AsciiText.h"
#include "GbkCodec.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace decimaltext {

std::optional<double> parse(std::string_view text) {
    const std::string trimmed = trimBlanks(text);
    text = trimmed;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits, a point and an exponent only: no "inf", "nan" or hexadecimal forms.
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double parseOrThrow(const std::string& text) {
    if (std::optional<double> value = parse(text)) {
        return *value;
    }
    throw std::runtime_error("'" + gbk::decode(text).toStdString() +
                             "' is not a valid floating point value");
}

std::string shortest(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace decimaltext
