#pragma once

#include <optional>
#include <string>
#include <string_view>

// Version numbers as the suite writes them: decimal text with a point.
namespace decimaltext {

// The number a text holds (blanks around it allowed), or nothing when it is not one.
std::optional<double> parse(std::string_view text);

// As parse, but a text that is not a number raises the conversion error the user is shown:
// "'<text>' is not a valid floating point value".
double parseOrThrow(const std::string& text);

// The shortest text of a number, at most 15 significant digits: 4.80 gives "4.8".
std::string shortest(double value);

}  // namespace decimaltext
