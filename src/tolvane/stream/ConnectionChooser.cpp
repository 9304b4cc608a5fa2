#include "ConnectionChooser.h"

#include "Http1Reader.h"
#include "Http2Reader.h"
#include "RequestAddress.h"
#include "TlsHello.h"
#include "TlsSession.h"
#include "common/AsciiText.h"

namespace {

constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// A TLS handshake record (type 22, version 3.x) whose first message is a ClientHello.
bool startsClientHello(std::string_view payload) {
    return payload.size() >= 6 && payload[0] == 0x16 && payload[1] == 0x03 && payload[5] == 0x01;
}

bool startsHttp2Preface(std::string_view payload) {
    const size_t compared = std::min(payload.size(), kHttp2Preface.size());
    return compared >= 4 && payload.substr(0, compared) == kHttp2Preface.substr(0, compared);
}

// A plain HTTP/1 answer whose head names a content coding: its body is compressed, so the
// per-frame scan cannot read it. Most frames of a plain capture are such answers without a
// coding, so the name's tail is looked for first, in the two cases servers write it in.
bool startsEncodedAnswer(std::string_view payload) {
    if (!payload.starts_with("HTTP/1.")) {
        return false;
    }
    constexpr std::string_view kName = "\ncontent-encoding:";
    const std::string_view head = payload.substr(0, payload.find("\r\n\r\n"));
    for (const std::string_view tail :
         {std::string_view("ncoding:"), std::string_view("NCODING:")}) {
        for (size_t at = head.find(tail); at != std::string_view::npos;
             at = head.find(tail, at + 1)) {
            const size_t start = at + tail.size();
            if (start >= kName.size() &&
                equalsLowerAscii(head.substr(start - kName.size(), kName.size()), kName)) {
                return true;
            }
        }
    }
    return false;
}

// Owns the sink a connection's readers hand their results to, and the outermost reader.
class SinkedReader : public ConnectionReader {
  public:
    explicit SinkedReader(std::unique_ptr<StreamSink> sink) : sink_(std::move(sink)) {}
    SinkedReader(const SinkedReader&) = delete;
    SinkedReader& operator=(const SinkedReader&) = delete;

    // A short connection can end before the key log is read again after its keys were
    // written (the log is looked at a few times a second): its records still wait, so the
    // log is read once more before they go.
    ~SinkedReader() override {
        if (tls_ != nullptr && !tls_->hasKeys()) {
            keyLog_->refresh();
            tls_->retry();
        }
    }

    StreamSink& sink() { return *sink_; }
    void setReader(std::unique_ptr<ConnectionReader> reader) { reader_ = std::move(reader); }
    void setTls(std::unique_ptr<TlsSession> session, KeyLog& keyLog) {
        tls_ = session.get();
        keyLog_ = &keyLog;
        reader_ = std::move(session);
    }

    void data(Side from, std::string_view bytes) override { reader_->data(from, bytes); }
    void gap(Side from) override { reader_->gap(from); }

  private:
    // Declared first, so the readers that refer to it go before it.
    std::unique_ptr<StreamSink> sink_;
    std::unique_ptr<ConnectionReader> reader_;
    TlsSession* tls_ = nullptr;
    KeyLog* keyLog_ = nullptr;
};

ConnectionChooser::Ends endsOf(const NewConnection& connection, bool senderIsClient) {
    ConnectionChooser::Ends ends;
    ends.ipv6 = connection.ipv6();
    ends.clientAddress = senderIsClient ? connection.senderAddress() : connection.receiverAddress();
    ends.clientPort = senderIsClient ? connection.senderPort() : connection.receiverPort();
    ends.serverAddress = senderIsClient ? connection.receiverAddress() : connection.senderAddress();
    ends.serverPort = senderIsClient ? connection.receiverPort() : connection.senderPort();
    return ends;
}

std::string serverAuthority(std::string_view scheme, const ConnectionChooser::Ends& ends) {
    const std::string host = ends.ipv6 ? "[" + ends.serverAddress + "]" : ends.serverAddress;
    return requestaddress::authority(scheme, host, ends.serverPort);
}

}  // namespace

ConnectionChooser::ConnectionChooser(KeyLog& keyLog, StreamStats& stats, SinkFactory makeSink)
    : keyLog_(keyLog), stats_(stats), makeSink_(std::move(makeSink)) {}

bool ConnectionChooser::mayBegin(std::string_view payload) {
    // Every TCP frame of a capture asks this while no connection is read: one look at the
    // first byte turns nearly all of them away.
    switch (payload.empty() ? '\0' : payload.front()) {
        case 0x16:
            return startsClientHello(payload);
        case 'P':
            return startsHttp2Preface(payload);
        case 'H':
            return startsEncodedAnswer(payload);
        default:
            return false;
    }
}

std::string ConnectionChooser::serverNameOf(std::string_view payload) {
    // A record header (5 bytes), then the handshake message's type and 24-bit length.
    constexpr size_t kRecordHeader = 5;
    constexpr size_t kMessageHeader = 4;
    if (!startsClientHello(payload) || payload.size() < kRecordHeader + kMessageHeader) {
        return {};
    }
    const auto byte = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(payload[at]));
    };
    const size_t length = byte(6) << 16 | byte(7) << 8 | byte(8);
    const std::string_view body = payload.substr(kRecordHeader + kMessageHeader);
    if (body.size() < length) {
        return {};  // the hello goes on in the next segment
    }
    const std::optional<TlsHello::Client> hello = TlsHello::parseClient(body.substr(0, length));
    return hello ? hello->serverName : std::string();
}

ConnectionChoice ConnectionChooser::operator()(const NewConnection& connection) const {
    const std::string_view payload = connection.payload();
    const bool tls = startsClientHello(payload);
    const bool http2 = !tls && startsHttp2Preface(payload);
    const bool encodedAnswer = !tls && !http2 && startsEncodedAnswer(payload);
    if (!tls && !http2 && !encodedAnswer) {
        return {};
    }
    // A hello and a preface come from the client, an answer from the server.
    const Ends ends = endsOf(connection, !encodedAnswer);
    auto reader = std::make_unique<SinkedReader>(makeSink_(ends));
    StreamSink& sink = reader->sink();
    if (tls) {
        const uint16_t serverPort = ends.serverPort;
        const std::string fallback = serverAuthority("https", ends);
        reader->setTls(
            std::make_unique<TlsSession>(
                keyLog_, stats_,
                [&sink, serverPort,
                 fallback](const TlsConnectionInfo& info) -> std::unique_ptr<ConnectionReader> {
                    const std::string authority =
                        info.serverName.empty()
                            ? fallback
                            : requestaddress::authority("https", info.serverName, serverPort);
                    if (info.alpn == "h2") {
                        return std::make_unique<Http2Reader>(sink, "https", authority);
                    }
                    return std::make_unique<Http1Reader>(sink, Http1Reader::Mode::InsideTls,
                                                         authority);
                }),
            keyLog_);
    } else if (http2) {
        reader->setReader(
            std::make_unique<Http2Reader>(sink, "http", serverAuthority("http", ends)));
    } else {
        reader->setReader(std::make_unique<Http1Reader>(sink, Http1Reader::Mode::PlainTcp, ""));
    }
    return {std::move(reader), encodedAnswer ? ClientSide::Receiver : ClientSide::Sender};
}
