#include "common/DelimitedText.h"

#include <gtest/gtest.h>

TEST(DelimitedText, SplitsLikeTheStandardListReading) {
    using Items = std::vector<std::string>;
    struct Case {
        const char* text;
        char delimiter;
        Items expected;
    };
    const Case cases[] = {
        {"http://media.example:8080/a/b.mp3",
         '/',
         {"http:", "", "media.example:8080", "a", "b.mp3"}},
        {"1.mp3|0.wav|", '|', {"1.mp3", "0.wav", ""}},
        {"1.mp3 1.wma", '|', {"1.mp3", "1.wma"}},
        {"  \"a b\"|c", '|', {"a b", "c"}},
        {"1|", '|', {"1", ""}},
        {"", '|', {}},
        {"a\tb\r\nc", '|', {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitDelimited(c.text, c.delimiter), c.expected) << c.text;
    }
}
