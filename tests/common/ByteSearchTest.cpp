#include "common/ByteSearch.h"
#include "common/ShortTextKey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ShortTextKey, TextsOfOneLengthUpToEightBytesDifferExactlyWhenTheirKeysDo) {
    for (size_t length = 1; length <= 8; ++length) {
        const std::string base(length, 'a');
        std::set<uint64_t> keys{shortTextKey(base)};
        for (size_t at = 0; at < length; ++at) {
            std::string changed = base;
            changed[at] = 'b';
            EXPECT_TRUE(keys.insert(shortTextKey(changed)).second) << length << " " << at;
            EXPECT_EQ(shortTextKey(changed), shortTextKey(std::string(changed))) << length;
        }
    }
    // Beyond eight bytes the tail tells apart what the key does not.
    EXPECT_EQ(shortTextKey("abcdefgh1"), shortTextKey("abcdefgh2"));
    EXPECT_NE(shortTextTail("abcdefgh1"), shortTextTail("abcdefgh2"));
}

TEST(ByteSearch, HoldsBlankOrAnyOfFindsEveryByteUpToBlankAndTheSetAtEveryPlace) {
    // Texts longer than one step of sixteen bytes and shorter, with the byte at each place.
    for (size_t length : {1, 15, 16, 17, 40}) {
        const std::string plain(length, 'x');
        EXPECT_FALSE(holdsBlankOrAnyOf<'#'>(plain)) << length;
        for (size_t at = 0; at < length; ++at) {
            for (char c : {' ', '\t', '\0', '\x20', '#'}) {
                std::string text = plain;
                text[at] = c;
                EXPECT_TRUE(holdsBlankOrAnyOf<'#'>(text)) << length << " " << at << " " << int(c);
            }
            std::string high = plain;
            high[at] = '\xA1';  // a GBK lead byte is no blank
            EXPECT_FALSE(holdsBlankOrAnyOf<'#'>(high)) << length << " " << at;
        }
    }
}
