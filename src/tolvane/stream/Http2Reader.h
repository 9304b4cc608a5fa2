#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/stream/BodyDecoder.h"
#include "tolvane/stream/ConnectionReader.h"
#include "tolvane/stream/HpackInflater.h"

class StreamSink;

// Reads the HTTP/2 frames of one connection (from the client's preface on): each request's
// header block, decoded with one HPACK inflater per direction, goes to the sink as an address
// and an equivalent HTTP/1.1 request; the DATA of text-type answers goes through a
// BodyDecoder. A header block that does not decode, a frame that breaks the framing, or a
// lost piece of either side ends reading of the whole connection: HPACK's tables cannot be
// followed past it.
class Http2Reader : public ConnectionReader {
  public:
    // Frames other than DATA are read whole before they are looked at; HEADERS frames come
    // at the 16 KiB default frame size, and the other frames read are a few bytes long.
    static constexpr size_t kMaxBufferedFrame = 64 * 1024;
    // A header block, compressed and as decoded, larger than servers accept (they refuse
    // 8 to 64 KiB): past the first the connection is given up, past the second the request.
    // Decoded fields count 32 bytes each beyond their text, as HTTP/2's header list size
    // does, so a flood of empty fields is bounded too.
    static constexpr size_t kMaxHeaderBlock = 256 * 1024;
    static constexpr size_t kMaxHeaderList = 64 * 1024;
    static constexpr size_t kFieldOverhead = 32;
    // Answers whose text is being decoded at once. A page fetches a few dozen scripts and
    // sheets at a time; each decoder holds a zlib window (32 KiB) or a brotli ring buffer
    // (up to 16 MiB), so past this the oldest stream's body is given up.
    static constexpr size_t kMaxBodies = 32;
    // SETTINGS frames sent and not yet acknowledged; a peer has one or two in flight.
    static constexpr size_t kMaxUnacknowledgedSettings = 8;

    // scheme: "https" inside TLS, "http" for prior knowledge on plain TCP, used when a request
    // has no :scheme. fallbackAuthority names the server when a request has no :authority.
    // The sink outlives the reader: a body's last text is handed on when the reader lets go of
    // the body.
    Http2Reader(StreamSink& sink, std::string scheme, std::string fallbackAuthority);
    ~Http2Reader() override;

    void data(Side from, std::string_view bytes) override;
    void gap(Side from) override;

  private:
    struct FrameHeader {
        uint32_t length = 0;
        uint8_t type = 0;
        uint8_t flags = 0;
        uint32_t stream = 0;
    };
    // The header block a direction is inside: its stream and the fields decoded so far.
    struct HeaderBlock {
        uint32_t stream = 0;
        bool endsStream = false;
        bool promise = false;
        size_t compressedSize = 0;
        size_t decodedSize = 0;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    struct Direction {
        HpackInflater inflater;
        size_t prefaceLeft = 0;
        std::string pending;  // a frame header, or a frame read whole, as far as it has come
        std::optional<FrameHeader> frame;
        uint32_t payloadLeft = 0;
        bool padLengthNext = false;  // a padded DATA frame's first byte has not come yet
        uint32_t padding = 0;
        std::optional<HeaderBlock> block;
        // Each SETTINGS frame sent and not yet acknowledged: the header table size it set.
        std::deque<std::optional<uint32_t>> unacknowledgedTableSizes;
    };

    Direction& direction(Side side) { return directions_[side == Side::Client ? 0 : 1]; }
    Direction& opposite(Side side) {
        return direction(side == Side::Client ? Side::Server : Side::Client);
    }
    void stop();
    size_t readPreface(Direction& side, std::string_view bytes);
    void frameBegun(Side from);
    void readDataPayload(Side from, std::string_view& bytes);
    void frameRead(Side from, std::string_view payload);
    void headersRead(Side from, const FrameHeader& frame, std::string_view payload);
    void pushPromiseRead(Side from, const FrameHeader& frame, std::string_view payload);
    void settingsRead(Side from, const FrameHeader& frame, std::string_view payload);
    void blockFragment(Side from, std::string_view fragment, bool last);
    void requestRead(const HeaderBlock& block);
    void responseRead(const HeaderBlock& block);
    void bodyEnded(uint32_t stream) { bodies_.erase(stream); }

    StreamSink& sink_;
    std::string scheme_;
    std::string fallbackAuthority_;
    std::array<Direction, 2> directions_;
    std::map<uint32_t, std::unique_ptr<BodyDecoder>> bodies_;
    bool stopped_ = false;
};
