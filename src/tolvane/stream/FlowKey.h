#pragma once

#include "tolvane/capture/ByteReader.h"
#include "tolvane/capture/FrameView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// A TCP connection's two endpoints, the same key whichever way a frame goes: the IP family,
// then the lower endpoint (16 address bytes, an IPv4 address in the first 4, then the port),
// then the other.
struct FlowKey {
    static constexpr size_t kEndpoint = 18;

    std::array<uint8_t, 1 + 2 * kEndpoint> bytes{};

    bool operator==(const FlowKey&) const = default;

    // The key of a frame's connection; senderFirst tells whether the frame's sender is the
    // key's first endpoint.
    static FlowKey of(const ByteReader& frame, const FrameView& view, uint16_t sourcePort,
                      uint16_t destinationPort, bool& senderFirst);
};

struct FlowKeyHash {
    size_t operator()(const FlowKey& key) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()));
    }
};
