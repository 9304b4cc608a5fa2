#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// Texts kept for as long as a capture runs: copied one after another into large blocks and
// let go all at once. A text costs its bytes, a length of one to five bytes and at most three
// bytes of alignment, and is named by a 4-byte reference.
//
// References address up to 4095 blocks of 4 MiB (a text longer than a block gets a block of
// its own), so the arena holds up to about 16 GiB.
class TextArena {
  public:
    using Ref = uint32_t;  // 0 names no text
    static constexpr Ref kNone = 0;

    Ref add(std::string_view text);
    std::string_view view(Ref ref) const;
    // Gives a text's room back: a later text that needs as much room takes it.
    void release(Ref ref);
    void clear();

    // The most blocks the arena takes before an add fails with std::length_error.
    void setBlockLimit(size_t blocks) { blockLimit_ = std::min(blocks, kMaxBlocks); }
    size_t blocks() const { return blocks_.size(); }

  private:
    static constexpr unsigned kOffsetBits = 20;
    static constexpr size_t kAlign = 4;
    static constexpr size_t kBlockBytes = kAlign << kOffsetBits;
    static constexpr size_t kMaxBlocks = (size_t{1} << (32 - kOffsetBits)) - 1;

    char* newBlock(size_t bytes);
    char* at(Ref ref) const;
    static size_t roomOf(size_t length);  // in units of kAlign

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockLimit_ = kMaxBlocks;
    size_t used_ = kBlockBytes;  // bytes taken in the last block; a full one when none
    std::unordered_map<size_t, std::vector<Ref>> freeRooms_;  // by room
    size_t freeCount_ = 0;
};
