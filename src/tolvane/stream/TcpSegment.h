#pragma once

#include "tolvane/capture/ByteReader.h"
#include "tolvane/capture/FrameView.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The TCP header fields the stream layer reads, and the segment's data.
struct TcpSegment {
    static constexpr uint8_t kFin = 0x01;
    static constexpr uint8_t kSyn = 0x02;
    static constexpr uint8_t kRst = 0x04;
    static constexpr uint8_t kAck = 0x10;

    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t sequence = 0;
    uint8_t flags = 0;
    // The data, ending where the IP header's length says the packet ends, so the padding of a
    // short Ethernet frame is not taken for data.
    std::string_view payload;

    bool has(uint8_t flag) const { return (flags & flag) != 0; }

    // The TCP segment a frame carries; nothing when it carries no whole TCP header, or is an
    // IPv4 fragment.
    static std::optional<TcpSegment> read(const ByteReader& frame, const FrameView& view);
    // The captured bytes after a TCP header, padding and all: enough for a first look at what
    // a segment begins with, at a few instructions' cost.
    static std::string_view capturedData(const ByteReader& frame, const FrameView& view) {
        const auto bytes = frame.from(view.transport + (frame.u8(view.transport + 12) >> 4) * 4);
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};
