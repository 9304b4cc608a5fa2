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
};
