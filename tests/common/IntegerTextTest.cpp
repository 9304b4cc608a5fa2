#include "common/IntegerText.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

TEST(IntegerText, DecimalIsTheWholeTextOrNothing) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<uint64_t> expected;
    };
    const Case cases[] = {
        {"plain", "3", 3},
        {"zero", "0", 0},
        {"largest", "18446744073709551615", 18446744073709551615ull},
        {"too large", "18446744073709551616", std::nullopt},
        {"empty", "", std::nullopt},
        {"sign", "+3", std::nullopt},
        {"blank around", " 3", std::nullopt},
        {"trailing letters", "3kb", std::nullopt},
        {"size unknown cell", "未知大小", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integertext::parseDecimal(c.text), c.expected) << c.name;
    }
}

TEST(IntegerText, IntegerTakesSignAndHexadecimal) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"decimal", "42", 42},
        {"negative", "-42", -42},
        {"plus", "+7", 7},
        {"hexadecimal", "0x1F", 31},
        {"hexadecimal upper X", "0X10", 16},
        {"negative hexadecimal", "-0x10", -16},
        {"smallest", "-9223372036854775808", std::numeric_limits<long long>::min()},
        {"bare 0x", "0x", std::nullopt},
        {"sign only", "-", std::nullopt},
        {"decimal point", "1.5", std::nullopt},
        {"words", "yes", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integertext::parseInteger(c.text), c.expected) << c.name;
    }
}
