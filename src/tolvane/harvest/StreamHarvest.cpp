#include "StreamHarvest.h"

#include "tolvane/stream/TcpSegment.h"

namespace {

// One direction of a connection as the per-frame path sees its frames: outgoing when the
// sender is local, the endpoint being the remote end.
struct Side {
    std::string endpoint;
    bool outgoing;
};

// Where one connection's requests and body texts go: the extractor, each with the direction
// and endpoint its frames have (requests go from the client, bodies from the server).
class ExtractorSink : public StreamSink {
  public:
    ExtractorSink(Extractor& extractor, Side requests, Side bodies)
        : extractor_(extractor), requests_(std::move(requests)), bodies_(std::move(bodies)) {}

    void request(const StreamRequest& request) override {
        extractor_.streamRequest(request, requests_.endpoint, requests_.outgoing);
    }
    void bodyText(std::string_view text) override {
        extractor_.streamBody(text, bodies_.endpoint, bodies_.outgoing);
    }

  private:
    Extractor& extractor_;
    Side requests_;
    Side bodies_;
};

}  // namespace

StreamHarvest::StreamHarvest(Extractor& extractor, const LocalAddressList& localAddresses,
                             std::filesystem::path keyLogFile)
    : extractor_(extractor), localAddresses_(localAddresses) {
    setKeyLogFile(std::move(keyLogFile));
}

void StreamHarvest::setKeyLogFile(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    table_.reset();
    chooser_.reset();
    keyLog_ = std::make_unique<KeyLog>(std::move(file));
    chooser_ = std::make_unique<ConnectionChooser>(
        *keyLog_, stats, [this](const ConnectionChooser::Ends& ends) { return sinkFor(ends); });
    table_ = std::make_unique<FlowTable>(std::ref(*chooser_), stats);
    tracking_ = false;
}

void StreamHarvest::clear() {
    std::lock_guard lock(mutex_);
    table_->clear();
    tracking_ = false;
}

void StreamHarvest::frame(const ByteReader& frame, const FrameView& view, uint64_t timeMicros) {
    if (!tracking_ && !ConnectionChooser::mayBegin(TcpSegment::capturedData(frame, view))) {
        return;
    }
    std::lock_guard lock(mutex_);
    table_->segment(frame, view, timeMicros);
    tracking_ = table_->size() != 0;
}

std::string StreamHarvest::serverName(const ByteReader& frame, const FrameView& view) const {
    // The hello begins after the TCP options, which the packet mode's payload text holds.
    return ConnectionChooser::serverNameOf(TcpSegment::capturedData(frame, view));
}

std::unique_ptr<StreamSink> StreamHarvest::sinkFor(const ConnectionChooser::Ends& ends) {
    auto sideFrom = [&](const std::string& sender, uint16_t senderPort, const std::string& receiver,
                        uint16_t receiverPort) {
        Side side{{}, localAddresses_.contains(sender)};
        writeEndpointText(side.endpoint, side.outgoing ? receiver : sender, ends.ipv6,
                          side.outgoing ? receiverPort : senderPort);
        return side;
    };
    return std::make_unique<ExtractorSink>(
        extractor_,
        sideFrom(ends.clientAddress, ends.clientPort, ends.serverAddress, ends.serverPort),
        sideFrom(ends.serverAddress, ends.serverPort, ends.clientAddress, ends.clientPort));
}
