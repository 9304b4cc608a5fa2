#include "TcpSegment.h"

#include <algorithm>

namespace {

constexpr size_t kTcpHeader = 20;
constexpr size_t kIpv6Header = 40;
constexpr uint16_t kIpv4FragmentBits = 0x3FFF;  // "more fragments" and the fragment offset

// Where the IP packet ends in the frame. A length of zero is what segmentation offload
// leaves in the frames it hands the capture before cutting them: the captured bytes are the
// packet then.
size_t packetEnd(const ByteReader& frame, const FrameView& view) {
    const size_t length = view.ipv6 ? frame.u16(view.network + 4) : frame.u16(view.network + 2);
    if (length == 0) {
        return frame.length();
    }
    const size_t end = view.ipv6 ? view.network + kIpv6Header + length : view.network + length;
    return std::min(end, frame.length());
}

}  // namespace

std::optional<TcpSegment> TcpSegment::read(const ByteReader& frame, const FrameView& view) {
    const size_t at = view.transport;
    if (view.protocol != FrameView::kTcp || !view.hasPorts || at + kTcpHeader > frame.length()) {
        return std::nullopt;
    }
    // A fragment's bytes have no place in the stream before the IP packet is put together,
    // which the capture does not do; TCP avoids fragments anyway.
    if (!view.ipv6 && (frame.u16(view.network + 6) & kIpv4FragmentBits) != 0) {
        return std::nullopt;
    }
    const size_t headerLength = static_cast<size_t>(frame.u8(at + 12) >> 4) * 4;
    if (headerLength < kTcpHeader) {
        return std::nullopt;
    }
    TcpSegment segment;
    segment.sourcePort = frame.u16(at);
    segment.destinationPort = frame.u16(at + 2);
    segment.sequence = frame.u32(at + 4);
    segment.flags = frame.u8(at + 13);
    const size_t dataStart = at + headerLength;
    const size_t end = packetEnd(frame, view);
    if (dataStart < end) {
        const auto bytes = frame.from(dataStart).substr(0, end - dataStart);
        segment.payload =
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return segment;
}
