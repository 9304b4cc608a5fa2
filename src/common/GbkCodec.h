#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

// Code page 936 (GBK) text, as the whole suite stores and exchanges it. Every conversion
// between the logic's byte strings and Qt's strings goes through here.
//
// A lead byte with a trail byte is always one character: pairs that GBK leaves unassigned
// (the user-defined areas among them) are mapped to private-use code points from U+E000 on.
// Bytes that form no character (a lone lead byte, 0x80 and 0xFF) are mapped to private-use
// code points U+F780..U+F7FF. Both map back, so that captured bytes survive a trip through
// a widget or the clipboard unchanged.
namespace gbk {

QString decode(std::string_view bytes);
std::string encode(QStringView text);

// Shorthand for the UTF-8 literals in the source code, which the logic needs as GBK bytes.
inline std::string fromUtf8(const char* literal) {
    return encode(QString::fromUtf8(literal));
}

// ASCII letters lower-cased; the second byte of a double-byte character is left alone even
// when it falls in the ASCII letter range, so two different characters never compare equal.
std::string asciiLower(std::string_view bytes);

// The position of the last single-byte character that is one of chars, or npos. The second
// byte of a double-byte character is never taken: in GBK it can be a "\\" (0x5C).
size_t findLastOf(std::string_view bytes, std::string_view chars);

// The length of bytes without a lead byte at the end, which a cut has parted from its trail
// byte: what is left decodes to whole characters only.
size_t wholeCharacters(std::string_view bytes);

}  // namespace gbk
