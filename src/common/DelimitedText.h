#pragma once

#include <string>
#include <string_view>
#include <vector>

// The standard delimited-list reading: items are separated by the delimiter and also by
// blanks and control characters; an item in double quotes is taken whole, without them;
// a delimiter at the very end yields one last empty item.
std::vector<std::string> splitDelimited(std::string_view text, char delimiter);

// Only the first count items of the same reading; the rest of the text is not read.
std::vector<std::string> splitDelimited(std::string_view text, char delimiter, size_t count);
