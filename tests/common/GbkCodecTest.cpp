#include "common/GbkCodec.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(GbkCodec, DecodesAndEncodesChineseText) {
    const std::string bytes = "\xD2\xF4\xC6\xB5\xCE\xC4\xBC\xFE";  // 音频文件
    EXPECT_EQ(gbk::decode(bytes), QStringLiteral("音频文件"));
    EXPECT_EQ(gbk::encode(QStringLiteral("音频文件")), bytes);
    EXPECT_EQ(gbk::fromUtf8("本机→→网络"), gbk::encode(QStringLiteral("本机→→网络")));
}

TEST(GbkCodec, BytesThatAreNotGbkSurviveTheRoundTrip) {
    const std::string cases[] = {
        std::string("\x80\xFF", 2),       // never lead bytes
        std::string("ab\xD2", 3),         // lead byte at the end
        std::string("\xD2\x7F", 2),       // lead byte with a trail that is not one
        std::string("\xA5\xFE\x00x", 4),  // the zero-byte mark and a zero byte
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(gbk::encode(gbk::decode(bytes)), bytes);
    }
    std::mt19937 random(936);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(64, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(byte(random));
        }
        ASSERT_EQ(gbk::encode(gbk::decode(bytes)), bytes) << "round " << round;
    }
}

TEST(GbkCodec, EveryLeadAndTrailPairIsOneCharacter) {
    struct Case {
        const char* name;
        std::string pair;
        char16_t expected;
    };
    const Case userDefined[] = {
        {"first of AAA1..AFFE", "\xAA\xA1", 0xE000}, {"last of AAA1..AFFE", "\xAF\xFE", 0xE233},
        {"first of F8A1..FEFE", "\xF8\xA1", 0xE234}, {"first of A140..A7A0", "\xA1\x40", 0xE4C6},
        {"last of A140..A7A0", "\xA7\xA0", 0xE765},
    };
    for (const Case& c : userDefined) {
        const QString text = gbk::decode(c.pair);
        ASSERT_EQ(text.size(), 1) << c.name;
        EXPECT_EQ(text[0].unicode(), c.expected) << c.name;
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const QString text = gbk::decode(pair);
            ASSERT_EQ(text.size(), 1) << std::hex << lead << " " << trail;
            ASSERT_EQ(gbk::encode(text), pair) << std::hex << lead << " " << trail;
        }
    }
    // UTF-8 "中文" read as GBK: the pair AD E6 lies in a user-defined area, and the pairs
    // after it stay in step.
    const QString shifted = gbk::decode("\xE4\xB8\xAD\xE6\x96\x87");
    ASSERT_EQ(shifted.size(), 3);
    EXPECT_EQ(shifted[0], gbk::decode("\xE4\xB8")[0]);
    EXPECT_EQ(shifted[2], gbk::decode("\x96\x87")[0]);
}

TEST(GbkCodec, CharactersOutsideGbkBecomeQuestionMarks) {
    EXPECT_EQ(gbk::encode(QString::fromUtf8("a\u0E01b")), "a?b");  // Thai letter
}

TEST(GbkCodec, AsciiLowerLeavesTrailBytesAlone) {
    // 0xC4 0x41 is one character whose second byte is 'A'.
    EXPECT_EQ(gbk::asciiLower("AbC\xC4\x41Z"), "abc\xC4\x41z");
}

TEST(GbkCodec, FindLastOfSkipsTrailBytes) {
    EXPECT_EQ(gbk::findLastOf("a\\b\x81\x5C", "\\"), 1u);  // 0x81 0x5C is one character
    EXPECT_EQ(gbk::findLastOf("\x81\x5C", "\\"), std::string_view::npos);
    EXPECT_EQ(gbk::findLastOf("\x81", "\x81"), 0u);  // a lone lead byte is a byte of its own
}

TEST(GbkCodec, WholeCharactersDropsALeadByteCutFromItsTrail) {
    struct Case {
        const char* name;
        std::string_view bytes;
        size_t whole;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "4.8", 3},
        {"pair at the end", "a\xCB\xB5", 3},
        {"lead byte at the end", "a\xCB\xB5\xCB", 3},
        {"trail byte that is itself a lead byte", "\xCB\xCB", 2},
        {"lead byte after a pair ending in one", "\xCB\xCB\xCB", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gbk::wholeCharacters(c.bytes), c.whole);
    }
}

}  // namespace
