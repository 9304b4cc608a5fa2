#include "common/DelimitedText.h"

#include <gtest/gtest.h>

TEST(DelimitedText, SplitsLikeTheStandardListReading) {
    using Items = std::vector<std::string>;
    struct Case {
        std::string_view text;
        char delimiter;
        Items expected;
        size_t count = std::string_view::npos;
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
        {std::string_view("a|b\0|c", 6), '|', {"a", "b"}},
        {std::string_view("a|\0b", 4), '|', {"a", ""}},
        {"http://media.example/a/b.mp3", '/', {"http:", "", "media.example"}, 3},
        {"a|b", '|', {"a", "b"}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitDelimited(c.text, c.delimiter, c.count), c.expected) << c.text;
    }
}
