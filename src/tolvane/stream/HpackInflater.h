#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

struct nghttp2_hd_inflater;

// The HPACK decoder of one direction of an HTTP/2 connection: libnghttp2's inflater, fed each
// header block a slice at a time. Its dynamic table carries over from block to block, so once
// a block fails to decode (or a slice was lost) nothing after it can be decoded either.
class HpackInflater {
  public:
    using FieldOutput = std::function<void(std::string_view name, std::string_view value)>;

    HpackInflater();
    ~HpackInflater();
    HpackInflater(const HpackInflater&) = delete;
    HpackInflater& operator=(const HpackInflater&) = delete;

    // Decodes a slice of a header block, handing each field to output; lastSlice on the block's
    // final slice. False when the block does not decode: the inflater is broken for good.
    bool feed(std::string_view slice, bool lastSlice, const FieldOutput& output);
    // Follows a SETTINGS_HEADER_TABLE_SIZE the decoding side announced and the encoding side
    // acknowledged; only between blocks.
    bool changeTableSize(size_t settingsSize);

  private:
    void breakDown();

    nghttp2_hd_inflater* inflater_ = nullptr;
};
