#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Unwinds the chunked transfer coding of one message body, fed in pieces: chunk sizes with
// their extensions, the chunks' data, the last chunk and the trailer lines.
class ChunkedDecoder {
  public:
    using DataOutput = std::function<void(std::string_view)>;

    // A chunk-size line with its extensions, or one trailer line, is longer than any a server
    // sends in practice; past this the framing is taken as broken rather than buffered.
    static constexpr size_t kMaxLine = 4096;
    // The trailer section as a whole, bounded like a message head.
    static constexpr size_t kMaxTrailer = 64 * 1024;

    // How many of the bytes belong to the body (all of them until its end); the chunks' data
    // goes to output.
    size_t feed(std::string_view bytes, const DataOutput& output);

    bool ended() const { return state_ == State::Ended; }
    // The bytes do not follow the coding: where the body ends cannot be known.
    bool broken() const { return state_ == State::Broken; }

  private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Ended, Broken };

    // Takes bytes into line_ up to a line feed; true once the line is whole.
    bool takeLine(std::string_view bytes, size_t& at);
    void sizeLineRead();

    State state_ = State::SizeLine;
    std::string line_;
    uint64_t dataLeft_ = 0;
    size_t trailerSize_ = 0;
};
