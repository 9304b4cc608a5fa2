#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tolvane/stream/ChunkedDecoder.h"
#include "tolvane/stream/ContentDecoder.h"

class StreamSink;

// Reads one message body as its connection delivers it: finds where the body ends (a length,
// the chunked coding, or the end of the connection), and, when given a sink, hands the body's
// text to it with the chunked and content codings undone.
class BodyDecoder {
  public:
    // The decoded text of one body the sink is given at most: a page or playlist is far
    // smaller, and a decompression bomb costs no more than this before decoding stops.
    static constexpr size_t kMaxTextPerBody = 4 * 1024 * 1024;

    // The end of a piece of text that may be the start of an address is held back until the
    // next piece, up to this much: far longer than any address.
    static constexpr size_t kMaxHeldBack = 4096;

    enum class Framing { Length, Chunked, UntilClose };

    // Whether a Content-Type names text whose addresses are worth reading: every text/*,
    // scripts, JSON, XML (and every "+json", "+xml" type, DASH manifests among them) and HLS
    // playlists. Parameters such as the charset do not matter.
    static bool isTextType(std::string_view contentType);

    // length counts only for Framing::Length. textSink null, or a content coding this decoder
    // cannot undo: the body is only read past. The text is handed on in pieces that end where
    // an address cannot go on, the last when the decoder is destroyed; the sink must outlive it.
    BodyDecoder(Framing framing, uint64_t length, std::string_view contentEncoding,
                StreamSink* textSink);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // How many of the bytes belong to this body; the rest belongs to what follows it.
    size_t feed(std::string_view bytes);

    bool ended() const;
    // The chunked coding is broken: where the body ends, and so what follows, is unknown.
    bool broken() const { return chunked_.broken(); }

  private:
    void decode(std::string_view bytes);
    void handOn(std::string_view text);

    Framing framing_;
    uint64_t lengthLeft_;
    ChunkedDecoder chunked_;
    StreamSink* textSink_;
    std::unique_ptr<ContentDecoder> content_;
    std::string heldBack_;
};
