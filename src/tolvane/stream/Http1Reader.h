#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "tolvane/stream/BodyDecoder.h"
#include "tolvane/stream/ConnectionReader.h"

class StreamSink;

// Reads the HTTP/1.x messages of one connection: requests from the client, responses from the
// server (each paired with its request, so a HEAD answer or a 1xx, 204 or 304 is known to have
// no body), bodies framed by Content-Length, the chunked coding or the connection's end.
class Http1Reader : public ConnectionReader {
  public:
    enum class Mode {
        // Plaintext of a TLS connection: every request goes to the sink with an https address,
        // and the text of every text-type response body.
        InsideTls,
        // Plain TCP, whose requests and plain bodies the per-frame path reads already: only the
        // text of bodies with a content coding goes to the sink.
        PlainTcp,
    };

    // A message head longer than any real one (servers refuse far less); past it the
    // connection is not HTTP/1 as this reader knows it and reading it stops.
    static constexpr size_t kMaxHead = 64 * 1024;
    // Requests sent ahead of their answers; pipelining keeps a handful in flight.
    static constexpr size_t kMaxPendingRequests = 128;

    // fallbackAuthority names the server when a request carries no Host line: the TLS server
    // name, with its port when not 443 (see requestaddress::authority). The sink outlives the
    // reader: a body's last text is handed on when the reader lets go of the body.
    Http1Reader(StreamSink& sink, Mode mode, std::string fallbackAuthority);
    ~Http1Reader() override;

    void data(Side from, std::string_view bytes) override;
    void gap(Side from) override;

  private:
    struct Direction {
        std::string head;
        std::unique_ptr<BodyDecoder> body;
        bool stopped = false;
    };
    struct Head;

    Direction& direction(Side side) { return directions_[side == Side::Client ? 0 : 1]; }
    void stopConnection();
    // False when the head is not one this reader follows: reading that side stops.
    bool headRead(Side from, std::string_view headText);
    bool requestRead(const Head& head, std::string_view headText);
    bool responseRead(const Head& head);
    void emitRequest(const Head& head, std::string_view headText);

    StreamSink& sink_;
    Mode mode_;
    std::string fallbackAuthority_;
    std::array<Direction, 2> directions_;
    // Methods of the requests whose answers have not begun, oldest first.
    std::deque<std::string> pendingMethods_;
};
