#include "common/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

TEST(AsciiText, FindLowerAsciiIgnoresTheCaseOfLettersOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string lowerPart;
        size_t expected;
    };
    constexpr size_t none = std::string_view::npos;
    const Case cases[] = {
        {"same case", "GET / HTTP/1.1\r\nhost: a", "host:", 16},
        {"capitals", "GET / HTTP/1.1\r\nHOST: a", "host:", 16},
        {"mixed case", "xx HoSt: a", "host:", 3},
        {"first of two", "Host: a\r\nhost: b", "host:", 0},
        {"absent", "GET / HTTP/1.1\r\n", "host:", none},
        {"part longer than text", "hos", "host:", none},
        {"empty part", "abc", "", 0},
        {"at the very end", "a/RTSP", "rtsp", 2},
        {"a first byte that only matches upper case", "xX1", "x1", 1},
        {"payload bytes fold one by one, without regard to GBK", "\xC4\x41\xC4\x61", "\xc4\x61", 0},
        {"bytes over 0x7F compared as they are", "\xC4\x61", "\xc5\x61", none},
        {"zero bytes inside", std::string("a\0B", 3), std::string("\0b", 2), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findLowerAscii(c.text, c.lowerPart), c.expected) << c.name;
        EXPECT_EQ(containsLowerAscii(c.text, c.lowerPart), c.expected != none) << c.name;
    }
}

TEST(AsciiText, EqualsLowerAsciiNeedsTheWholeText) {
    struct Case {
        const char* name;
        const char* text;
        const char* lowerPart;
        bool expected;
    };
    const Case cases[] = {
        {"capitals", "MMS://", "mms://", true},
        {"same", "rtsp", "rtsp", true},
        {"longer text", "rtsp:", "rtsp", false},
        {"shorter text", "rts", "rtsp", false},
        {"both empty", "", "", true},
        {"a non-letter is not folded", "[", "{", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalsLowerAscii(c.text, c.lowerPart), c.expected) << c.name;
    }
}
