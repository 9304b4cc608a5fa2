#include "FlowKey.h"

#include <algorithm>
#include <cstring>

namespace {

using Endpoint = std::array<uint8_t, FlowKey::kEndpoint>;

Endpoint endpoint(const ByteReader& frame, size_t address, size_t addressLength, uint16_t port) {
    Endpoint bytes{};
    for (size_t i = 0; i < addressLength; ++i) {
        bytes[i] = frame.u8(address + i);
    }
    bytes[16] = static_cast<uint8_t>(port >> 8);
    bytes[17] = static_cast<uint8_t>(port);
    return bytes;
}

}  // namespace

FlowKey FlowKey::of(const ByteReader& frame, const FrameView& view, uint16_t sourcePort,
                    uint16_t destinationPort, bool& senderFirst) {
    const size_t addressLength = view.ipv6 ? 16 : 4;
    const size_t source = view.network + (view.ipv6 ? 8 : 12);
    const Endpoint sender = endpoint(frame, source, addressLength, sourcePort);
    const Endpoint receiver =
        endpoint(frame, source + addressLength, addressLength, destinationPort);
    senderFirst = sender <= receiver;
    FlowKey key;
    key.bytes[0] = view.ipv6 ? 6 : 4;
    const Endpoint& first = senderFirst ? sender : receiver;
    const Endpoint& second = senderFirst ? receiver : sender;
    std::copy(first.begin(), first.end(), key.bytes.begin() + 1);
    std::copy(second.begin(), second.end(), key.bytes.begin() + 1 + kEndpoint);
    return key;
}
