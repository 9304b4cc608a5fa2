// The address index beside a plain map: addresses of every length up to five words (so each
// way a text's last bytes are hashed), texts that differ only in one byte near their end, many
// growths of the table, and removals in between, with every value found under its text
// throughout and no text found after it was taken out.
#include "tolvane/harvest/AddressIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Texts numbered from 1, as the store numbers its rows; the index keeps the numbers only.
class NumberedTexts {
  public:
    uint32_t add(const std::string& text) {
        texts_.push_back(text);
        return static_cast<uint32_t>(texts_.size());
    }
    auto keyOf() const {
        return [this](uint32_t value) { return std::string_view(texts_[value - 1]); };
    }

  private:
    std::vector<std::string> texts_;
};

// Every length from 0 to 40 bytes, each also with one of its last eight bytes changed: those
// are the bytes a text of eight or more bytes hashes twice.
std::vector<std::string> nearTexts(size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; texts.size() < count; ++i) {
        const std::string base = "http://h" + std::to_string(i % 7) + "/" + std::to_string(i);
        for (size_t length = 0; length <= 40 && texts.size() < count; ++length) {
            std::string text = base.substr(0, std::min(length, base.size()));
            text.resize(length, 'f');
            texts.push_back(text);
            for (size_t back = 1; back <= std::min<size_t>(8, length); ++back) {
                std::string changed = text;
                changed[length - back] ^= 0x20;
                texts.push_back(changed);
            }
        }
    }
    return texts;
}

TEST(AddressIndex, ListsManyTextsThroughGrowthAndRemoval) {
    NumberedTexts numbered;
    AddressIndex index;
    std::map<std::string, uint32_t> plain;
    std::mt19937 random(26);

    const std::vector<std::string> texts = nearTexts(60000);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const auto listed = plain.find(text);
        if (listed == plain.end()) {
            const uint32_t value = numbered.add(text);
            EXPECT_EQ(index.findOrAdd(AddressIndex::Key(text), value, numbered.keyOf()), 0u)
                << text;
            plain.emplace(text, value);
        } else {
            EXPECT_EQ(index.findOrAdd(AddressIndex::Key(text), 99, numbered.keyOf()),
                      listed->second)
                << text;
        }
        // Every so often a text listed a little earlier goes; sometimes it comes back under
        // a new value.
        if (i % 5 == 4) {
            const auto gone = plain.find(texts[i - random() % 5]);
            if (gone == plain.end()) {
                continue;
            }
            index.erase(AddressIndex::Key(gone->first), numbered.keyOf());
            if (random() % 2 == 0) {
                const uint32_t value = numbered.add(gone->first);
                index.assign(AddressIndex::Key(gone->first), value, numbered.keyOf());
                gone->second = value;
            } else {
                EXPECT_EQ(index.find(AddressIndex::Key(gone->first), numbered.keyOf()), 0u)
                    << gone->first;
                plain.erase(gone);
            }
        }
    }
    ASSERT_GT(plain.size(), 40000u);
    for (const auto& [text, value] : plain) {
        EXPECT_EQ(index.find(AddressIndex::Key(text), numbered.keyOf()), value) << text;
    }
    for (const std::string& text : nearTexts(60000)) {
        if (!plain.contains(text)) {
            EXPECT_EQ(index.find(AddressIndex::Key(text), numbered.keyOf()), 0u) << text;
        }
    }
}

TEST(AddressIndex, EqualTextsHashAlikeWhereverTheyLie) {
    // Only a text's own bytes are hashed, however its length ends against a word.
    for (size_t length = 0; length <= 40; ++length) {
        const std::string a(length, 'x');
        const std::string b = std::string(3, 'y') + a;
        EXPECT_EQ(AddressIndex::Key(a).hash, AddressIndex::Key(std::string_view(b).substr(3)).hash)
            << length;
    }
}

}  // namespace
