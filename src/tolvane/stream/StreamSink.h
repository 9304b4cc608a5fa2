#pragma once

#include <string>
#include <string_view>

// A request read from a connection's messages (HTTP/1.1 inside TLS, or HTTP/2).
struct StreamRequest {
    // "https://host/path" or "http://host/path", the port written only when it is not the
    // scheme's own (443, 80).
    std::string address;
    // The request as HTTP/1.1 text that a downloader can send: the request line in origin
    // form, the Host line, the other header lines, each ending in CR LF, and a blank line.
    std::string requestText;
};

// What the stream layer hands the harvest, on the thread that handles the frames.
class StreamSink {
  public:
    virtual ~StreamSink() = default;

    virtual void request(const StreamRequest& request) = 0;
    // A piece of a response body's text, with its transfer coding and content coding undone,
    // for a text type (HTML, CSS, JavaScript, JSON, XML, playlists); the pieces of one body
    // come in order.
    virtual void bodyText(std::string_view text) = 0;
};
