#pragma once

#include "FlowTable.h"
#include "KeyLog.h"
#include "NewConnection.h"
#include "StreamSink.h"
#include "StreamStats.h"

#include <functional>
#include <memory>

// Decides from a connection's first payload whether the stream layer reads it, and stacks
// its readers: a TLS ClientHello gets a TLS session with an HTTP/2 or HTTP/1.1 reader inside
// (by the protocol the server chose); the HTTP/2 preface on plain TCP an HTTP/2 reader; a
// plain HTTP answer with a content coding an HTTP/1 reader for its bodies. Everything else
// (plain requests and plain bodies, which the per-frame path reads) is left alone.
class ConnectionChooser {
  public:
    // The client and the server of a connection, as the harvest needs them to make its sink.
    struct Ends {
        std::string clientAddress;
        uint16_t clientPort;
        std::string serverAddress;
        uint16_t serverPort;
        bool ipv6;
    };
    using SinkFactory = std::function<std::unique_ptr<StreamSink>(const Ends& ends)>;

    ConnectionChooser(KeyLog& keyLog, StreamStats& stats, SinkFactory makeSink);

    ConnectionChoice operator()(const NewConnection& connection) const;

    // Whether a connection whose first payload this is may be one to read: what a frame must
    // show before the table of connections is looked at while it is empty.
    static bool mayBegin(std::string_view payload);
    // The server name of a payload that holds a whole TLS ClientHello; "" for any other.
    static std::string serverNameOf(std::string_view payload);

  private:
    KeyLog& keyLog_;
    StreamStats& stats_;
    SinkFactory makeSink_;
};
