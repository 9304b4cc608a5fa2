#include "DecimalText.h"

#include "AsciiText.h"
#include "GbkCodec.h"

#include <cctype>
#include <charconv>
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
    // to_chars ignores the locale: a point whatever LC_NUMERIC says (printf would write
    // "4,8" under a German locale, which no reader takes back).
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

}  // namespace decimaltext
