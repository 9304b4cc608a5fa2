#pragma once

#include <string>
#include <string_view>

// "地址汉化": an address made readable. Both take and give code-page-936 bytes.

// Percent-decoding: each "%" with two hexadecimal digits becomes the byte they give; a "%"
// with two other characters stays, its characters in lower case; a "%" with fewer than two
// characters after it is kept with the rest unchanged. The bytes are not checked.
std::string En2Cn(std::string_view address);

// An address with "%" is percent-decoded; one without is read as UTF-8 and given in GBK.
// An address that is not valid UTF-8 (raw GBK bytes, for example) is left as it is, since
// reading it as UTF-8 would only turn its characters into "?".
std::string decodeAddress(std::string_view address);
