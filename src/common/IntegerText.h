#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Whole numbers read from text: cells, header values, ports and settings.
namespace integertext {

// The unsigned decimal number that is the whole text (no sign, no blanks), or nothing.
std::optional<uint64_t> parseDecimal(std::string_view text);

// An integer as settings files hold it: an optional sign, then decimal or "0x" hexadecimal
// digits, the whole text; nothing when the text is not one.
std::optional<long long> parseInteger(std::string_view text);

}  // namespace integertext
