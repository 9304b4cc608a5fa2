#pragma once

#include "TcpSegment.h"
#include "tolvane/capture/ByteReader.h"
#include "tolvane/capture/FrameView.h"

#include <cstdint>
#include <string>
#include <string_view>

// The first segment with data of a connection the table does not track, for the factory to
// decide whether it is worth reading. Most are not, so the address texts are made only when
// asked for.
struct NewConnection {
    const ByteReader& frame;
    const FrameView& view;
    const TcpSegment& segment;

    std::string_view payload() const { return segment.payload; }
    bool ipv6() const { return view.ipv6; }
    std::string senderAddress() const { return sourceAddressText(frame, view); }
    std::string receiverAddress() const { return destinationAddressText(frame, view); }
    uint16_t senderPort() const { return segment.sourcePort; }
    uint16_t receiverPort() const { return segment.destinationPort; }
};
