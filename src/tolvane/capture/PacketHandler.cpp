#include "PacketHandler.h"

#include "FrameText.h"
#include "FrameView.h"
#include "common/AsciiText.h"

#include <array>

using namespace frametext;

namespace {

constexpr size_t kTcpHeader = 20;
constexpr size_t kUdpHeader = 8;
// Payloads to and from this port are always queued whole.
constexpr uint16_t kWholePayloadPort = 1755;

size_t linkHeaderLength(int linkIndex) {
    return linkIndex == 0 ? 14 : 22;
}

struct Endpoint {
    bool outgoing;
    bool ipv6;
    std::string address;
    uint16_t port;
};

// Whether the frame's source address is one of the local ones: looked at as the frame carries
// it, so that only the remote end's address is written out.
bool fromLocal(const ByteReader& frame, const FrameView& view, const LocalAddressList& local) {
    if (!view.ipv6) {
        return local.containsIPv4(frame.u32(view.network + 12));
    }
    std::array<uint8_t, 16> source{};
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = frame.u8(view.network + 8 + i);
    }
    return local.containsIPv6(source);
}

Endpoint endpointOf(const ByteReader& frame, const FrameView& view, const LocalAddressList& local) {
    if (fromLocal(frame, view, local)) {
        const uint16_t destinationPort = view.hasPorts ? frame.u16(view.transport + 2) : 0;
        return {true, view.ipv6, destinationAddressText(frame, view), destinationPort};
    }
    const uint16_t sourcePort = view.hasPorts ? frame.u16(view.transport) : 0;
    return {false, view.ipv6, sourceAddressText(frame, view), sourcePort};
}

// "address:port" or "[address]:port", built in a buffer of the capture thread that keeps its
// room.
const std::string& endpointText(const Endpoint& end) {
    thread_local std::string text;
    writeEndpointText(text, end.address, end.ipv6, end.port);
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

thread_local PacketRowSink* threadRows = nullptr;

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

void PacketHandler::setThreadRows(PacketRowSink* rows) {
    threadRows = rows;
}

void PacketHandler::resetRun() {
    LinkIndex = 2;
    skew.reset();
    LinkUnknown = true;
    if (connectionFrames_ != nullptr) {
        connectionFrames_->clear();
    }
}

const PacketFilter& PacketHandler::currentFilter() const {
    return filter_.taken();
}

PacketFilter PacketHandler::filter() const {
    return currentFilter();
}

void PacketHandler::setFilter(PacketFilter filter) {
    filter_.set(std::make_shared<const PacketFilter>(std::move(filter)));
}

void PacketHandler::clearFilter() {
    PacketFilter cleared;
    cleared.host = filter().host;
    setFilter(std::move(cleared));
}

void PacketHandler::HandlePacket(const uint8_t* bytes, uint32_t length, uint64_t timeMicros) {
    if (Testing) {
        if (++TestPacketCount > kTestPacketThreshold) {
            PacketsSeen = true;
        }
        return;
    }
    const ByteReader frame(bytes, length);
    const FrameView view = decodeFrame(frame, decideLinkHeader(frame));
    const PacketFilter& filter = currentFilter();
    if (ListMode) {
        packetMode(frame, view, filter);
    } else {
        addressMode(frame, view, filter, timeMicros);
    }
}

size_t PacketHandler::decideLinkHeader(const ByteReader& frame) {
    if (LinkUnknown) {
        localAddresses_.refresh();
        for (int candidate : {0, 1}) {
            LinkIndex = candidate;
            const FrameView view = decodeFrame(frame, linkHeaderLength(candidate));
            // Only the first byte of a plain 20-byte IPv4 header (0x45) or of an IPv6 header
            // may decide: an ARP reply to this machine holds a local address exactly where a
            // 22-byte link header would put the destination, behind a MAC address byte that
            // neither ever is (its group bit is set).
            const uint8_t first = frame.u8(view.network);
            const bool ip = first == 0x45 || first >> 4 == 6;
            if (ip && (localAddresses_.contains(sourceAddressText(frame, view)) ||
                       localAddresses_.contains(destinationAddressText(frame, view)))) {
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

void PacketHandler::addressMode(const ByteReader& frame, const FrameView& view,
                                const PacketFilter& filter, uint64_t timeMicros) {
    const bool linkUnknown = LinkUnknown;
    if (connectionFrames_ != nullptr && !linkUnknown && view.protocol == FrameView::kTcp &&
        view.hasPorts) {
        connectionFrames_->frame(frame, view, timeMicros);
    }
    if (frame.length() < kMinAddressModeLength || !view.hasPorts) {
        return;
    }
    // Every frame is read as TCP here, whatever its protocol number.
    const Endpoint end = endpointOf(frame, view, localAddresses_);
    if (!linkUnknown &&
        (!keepsProtocol(filter, view.protocolKind()) || !keepsDirection(filter, end.outgoing) ||
         !keepsAddress(filter, end.address))) {
        return;
    }

    std::basic_string_view<uint8_t> payload = frame.from(view.transport + kTcpHeader);
    const int tcpHeaderLength = (frame.u8(view.transport + 12) >> 4) * 4;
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

void PacketHandler::packetMode(const ByteReader& frame, const FrameView& view,
                               const PacketFilter& filter) {
    const int protocol = view.protocolKind();
    if (!keepsProtocol(filter, protocol)) {
        return;
    }
    // UDP and TCP ports stand at the same offsets; every protocol but UDP is read as TCP. A
    // frame without a transport header of its own lists what follows its IP headers.
    const size_t payloadOffset = view.transport + (!view.hasPorts                ? 0
                                                   : protocol == FrameView::kUdp ? kUdpHeader
                                                                                 : kTcpHeader);
    const Endpoint end = endpointOf(frame, view, localAddresses_);
    if (!keepsAddress(filter, end.address) || !keepsDirection(filter, end.outgoing)) {
        return;
    }
    const int64_t payloadLength =
        static_cast<int64_t>(frame.length()) - static_cast<int64_t>(payloadOffset);
    const std::basic_string_view<uint8_t> payload = frame.from(payloadOffset);
    // A TLS ClientHello is shown by the server name it asks for; its bytes say nothing.
    const std::string serverName =
        connectionFrames_ != nullptr && protocol == FrameView::kTcp && view.hasPorts
            ? connectionFrames_->serverName(frame, view)
            : std::string();
    const std::string_view text =
        serverName.empty() ? payloadTextInPlace(payload) : std::string_view(serverName);
    if (static_cast<int64_t>(text.size()) < filter.minLength || !keepsText(filter, text)) {
        return;
    }
    (threadRows != nullptr ? *threadRows : rows_)
        .appendPacketRow({protocolName(protocol), directionText(end.outgoing), endpointText(end),
                          text, payloadLength});
}
