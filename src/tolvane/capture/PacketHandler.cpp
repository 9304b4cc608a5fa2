#include "PacketHandler.h"

#include "FrameText.h"
#include "common/AsciiText.h"

using namespace frametext;

namespace {

constexpr size_t kIpHeader = 20;
constexpr size_t kTcpHeader = 20;
constexpr size_t kUdpHeader = 8;
constexpr int kProtocolUdp = 17;
// Payloads to and from this port are always queued whole.
constexpr uint16_t kWholePayloadPort = 1755;

size_t linkHeaderLength(int linkIndex) {
    return linkIndex == 0 ? 14 : 22;
}

struct Endpoint {
    bool outgoing;
    std::string address;
    uint16_t port;
};

Endpoint endpointOf(const ByteReader& frame, size_t link, const LocalAddressList& local) {
    std::string source = IPToDotted(frame.u32(link + 12));
    const size_t transport = link + kIpHeader;
    if (local.contains(source)) {
        return {true, IPToDotted(frame.u32(link + 16)), frame.u16(transport + 2)};
    }
    return {false, std::move(source), frame.u16(transport)};
}

// "address:port", built in a buffer of the capture thread that keeps its room.
const std::string& endpointText(const Endpoint& end) {
    thread_local std::string text;
    text.assign(end.address);
    text += ':';
    text += IntToDec(end.port);
    return text;
}

// The payload text of these bytes: the bytes themselves when they hold no zero byte, else
// the text built in a buffer of the capture thread. Valid until the next call.
std::string_view payloadTextInPlace(std::basic_string_view<uint8_t> payload) {
    if (firstZero(payload) == payload.size()) {
        return {reinterpret_cast<const char*>(payload.data()), payload.size()};
    }
    thread_local std::string text;
    text.clear();
    appendPayloadText(text, payload);
    return text;
}

bool keepsProtocol(const PacketFilter& filter, int protocol) {
    return filter.protocol <= 0 || protocol == filter.protocol;
}

bool keepsDirection(const PacketFilter& filter, bool outgoing) {
    return !(filter.direction == 1 && outgoing) && !(filter.direction == 2 && !outgoing);
}

bool keepsAddress(const PacketFilter& filter, const std::string& address) {
    return filter.ip.empty() || filter.ip.find(address) != std::string::npos;
}

bool keepsText(const PacketFilter& filter, std::string_view payloadText) {
    return filter.text.empty() || containsLowerAscii(payloadText, lowerAscii(filter.text));
}

}  // namespace

PacketHandler::PacketHandler(LocalAddressList& localAddresses, RequestQueue& queue,
                             PacketRowSink& rows)
    : localAddresses_(localAddresses),
      queue_(queue),
      rows_(rows),
      filter_(std::make_shared<const PacketFilter>()) {}

void PacketHandler::resetRun() {
    LinkIndex = 2;
    skew.reset();
    LinkUnknown = true;
}

std::shared_ptr<const PacketFilter> PacketHandler::currentFilter() const {
    std::lock_guard lock(filterMutex_);
    return filter_;
}

PacketFilter PacketHandler::filter() const {
    return *currentFilter();
}

void PacketHandler::setFilter(PacketFilter filter) {
    auto next = std::make_shared<const PacketFilter>(std::move(filter));
    std::lock_guard lock(filterMutex_);
    filter_ = std::move(next);
}

void PacketHandler::clearFilter() {
    PacketFilter cleared;
    cleared.host = filter().host;
    setFilter(std::move(cleared));
}

void PacketHandler::HandlePacket(const uint8_t* bytes, uint32_t length) {
    if (Testing) {
        if (++TestPacketCount > kTestPacketThreshold) {
            PacketsSeen = true;
        }
        return;
    }
    const ByteReader frame(bytes, length);
    const size_t link = decideLinkHeader(frame);
    const int protocol = frame.u8(link + 9);
    const std::shared_ptr<const PacketFilter> filter = currentFilter();
    if (ListMode) {
        packetMode(frame, link, protocol, *filter);
    } else {
        addressMode(frame, link, protocol, *filter);
    }
}

size_t PacketHandler::decideLinkHeader(const ByteReader& frame) {
    if (LinkUnknown) {
        localAddresses_.refresh();
        for (int candidate : {0, 1}) {
            LinkIndex = candidate;
            const size_t link = linkHeaderLength(candidate);
            // Only the first byte of a plain 20-byte IPv4 header (0x45) may decide: an ARP
            // reply to this machine holds a local address exactly where a 22-byte link header
            // would put the destination, behind a MAC address byte that 0x45 never is (its
            // group bit is set).
            const bool ipv4 = frame.u8(link) == 0x45;
            if (ipv4 && (localAddresses_.contains(IPToDotted(frame.u32(link + 12))) ||
                         localAddresses_.contains(IPToDotted(frame.u32(link + 16))))) {
                LinkUnknown = false;
                break;
            }
        }
        if (LinkUnknown) {
            LinkIndex = 2;
        }
    }
    return linkHeaderLength(LinkIndex);
}

void PacketHandler::addressMode(const ByteReader& frame, size_t link, int protocol,
                                const PacketFilter& filter) {
    if (frame.length() < kMinAddressModeLength) {
        return;
    }
    // Every frame is read as TCP here, whatever its protocol number.
    const Endpoint end = endpointOf(frame, link, localAddresses_);
    const bool linkUnknown = LinkUnknown;
    if (!linkUnknown &&
        (!keepsProtocol(filter, protocol) || !keepsDirection(filter, end.outgoing) ||
         !keepsAddress(filter, end.address))) {
        return;
    }

    const size_t transport = link + kIpHeader;
    std::basic_string_view<uint8_t> payload = frame.from(transport + kTcpHeader);
    const int tcpHeaderLength = (frame.u8(transport + 12) >> 4) * 4;
    const int frameSkew = skew.forFrame(tcpHeaderLength);
    if (end.port == kWholePayloadPort || linkUnknown || frameSkew == -1) {
        // the whole payload
    } else if (frameSkew == 0) {
        payload = payload.substr(0, firstZero(payload));
    } else {
        const auto wanted = static_cast<int64_t>(payload.size()) + frameSkew - 3;
        payload = payload.substr(0, static_cast<size_t>(std::max<int64_t>(wanted, 0)));
    }
    const std::string_view text = payloadTextInPlace(payload);

    if (!linkUnknown && !keepsText(filter, text)) {
        return;
    }
    if (text.size() < kMinQueuedPayloadText) {
        return;
    }
    queue_.append(end.outgoing, endpointText(end), text, tcpHeaderLength);
}

void PacketHandler::packetMode(const ByteReader& frame, size_t link, int protocol,
                               const PacketFilter& filter) {
    if (!keepsProtocol(filter, protocol)) {
        return;
    }
    // UDP and TCP ports stand at the same offsets; every protocol but UDP is read as TCP.
    const size_t payloadOffset =
        link + kIpHeader + (protocol == kProtocolUdp ? kUdpHeader : kTcpHeader);
    const Endpoint end = endpointOf(frame, link, localAddresses_);
    if (!keepsAddress(filter, end.address) || !keepsDirection(filter, end.outgoing)) {
        return;
    }
    const int64_t payloadLength =
        static_cast<int64_t>(frame.length()) - static_cast<int64_t>(payloadOffset);
    const std::string_view text = payloadTextInPlace(frame.from(payloadOffset));
    if (static_cast<int64_t>(text.size()) < filter.minLength || !keepsText(filter, text)) {
        return;
    }
    rows_.appendPacketRow({protocolName(protocol), directionText(end.outgoing), endpointText(end),
                           text, payloadLength});
}
