// The texts the list commands and the packet window make: percent-decoding, "地址汉化" and
// the hex dump.
#include "common/GbkCodec.h"
#include "tolvane/harvest/AddressDecoding.h"
#include "tolvane/harvest/PacketDump.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << c.name;
}

class En2CnTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(En2CnTest, Decodes) {
    EXPECT_EQ(En2Cn(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, En2CnTest,
    ::testing::Values(
        TextCase{"GbkEscapes", "http://media.example/%C7%E9%B8%E8.mp3",
                 "http://media.example/\xC7\xE9\xB8\xE8.mp3"},
        TextCase{"OneCharacterLeft", "http://media.example/a%2", "http://media.example/a%2"},
        TextCase{"PercentAtTheEnd", "http://media.example/a%", "http://media.example/a%"},
        TextCase{"Blank", "http://media.example/a%20", "http://media.example/a "},
        TextCase{"LowerNonHex", "a%zz", "a%zz"}, TextCase{"UpperNonHexLowered", "a%ZZ", "a%zz"},
        TextCase{"HalfHexLowered", "a%4G", "a%4g"},
        TextCase{"MixedCaseDigits", "%aF%Fa", "\xAF\xFA"},
        TextCase{"EscapeCharactersStartNothing", "%%41",
                 "%%4"
                 "1"},
        TextCase{"DecodedPercentStartsNothing", "%2541", "%41"},
        TextCase{"ZeroByte", "a%00b", std::string("a\0b", 3)},
        TextCase{"NoPercent", "http://h/a.mp3", "http://h/a.mp3"},
        TextCase{"Utf8Escapes", "%E6%AD%8C", "\xE6\xAD\x8C"}),
    [](const auto& row) { return row.param.name; });

class DecodeAddressTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DecodeAddressTest, MakesTheAddressReadable) {
    EXPECT_EQ(decodeAddress(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeAddressTest,
    ::testing::Values(
        TextCase{"PlainAscii", "http://media.example/a.mp3", "http://media.example/a.mp3"},
        TextCase{"Utf8ToGbk", "http://h/\xE6\xAD\x8C.mp3", gbk::fromUtf8("http://h/歌.mp3")},
        TextCase{"PercentWins", "http://h/%C7%E9\xE6\xAD\x8C", "http://h/\xC7\xE9\xE6\xAD\x8C"},
        TextCase{"RawGbkLeftAlone", "http://h/\xC7\xE9\xB8\xE8.mp3",
                 "http://h/\xC7\xE9\xB8\xE8.mp3"},
        TextCase{"Utf8OutsideGbk", "http://h/\xF0\x9F\x98\x80", "http://h/??"}),
    [](const auto& row) { return row.param.name; });

class StoHexTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StoHexTest, Dumps) {
    EXPECT_EQ(StoHex(GetParam().input), GetParam().expected);
}

const std::string kPad42(42, ' ');

INSTANTIATE_TEST_SUITE_P(
    Table, StoHexTest,
    ::testing::Values(
        TextCase{"Empty", "", ""},
        TextCase{"TwoLetters", "AB", "00000010   41 42 " + kPad42 + "   AB\r\n"},
        TextCase{"FullLineThenEmptyLast", "0123456789abcdef",
                 "00000010   30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef"
                 "\r\n00000020   " +
                     std::string(48, ' ') + "   \r\n"},
        TextCase{"SeventeenBytes", "0123456789abcdefX",
                 "00000010   30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef"
                 "\r\n00000020   58 " +
                     std::string(45, ' ') + "   X\r\n"},
        TextCase{"ZeroByteMarkIsOneCell",
                 "A\xA5\xFE"
                 "B",
                 "00000010   41 00 42 " + std::string(39, ' ') + "   A B\r\n"},
        TextCase{"A5WithoutFeIsOrdinary", "\xA5\xA1", "00000010   A5 A1 " + kPad42 + "   ..\r\n"},
        TextCase{"ControlsAndHighBytes", "\r\n\x7F\x80",
                 "00000010   0D 0A 7F 80 " + std::string(36, ' ') + "     \x7F.\r\n"},
        TextCase{"MarkAtTheEndHalf", "A\xA5", "00000010   41 A5 " + kPad42 + "   A.\r\n"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
