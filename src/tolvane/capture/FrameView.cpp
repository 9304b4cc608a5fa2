#include "FrameView.h"

#include "FrameText.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

namespace {

constexpr size_t kEthernetHeader = 14;
constexpr uint16_t kVlanTag = 0x8100;
constexpr size_t kVlanTagLength = 4;
constexpr size_t kIpv4Header = 20;
constexpr size_t kIpv6Header = 40;

constexpr int kHopByHop = 0;
constexpr int kRouting = 43;
constexpr int kFragment = 44;
constexpr int kDestinationOptions = 60;
constexpr int kNoNextHeader = 59;
constexpr size_t kFragmentHeader = 8;

// Walks the IPv6 extension headers from the fixed header to the one that ends the chain.
void walkIpv6Chain(const ByteReader& frame, FrameView& view) {
    int next = frame.u8(view.network + 6);
    size_t at = view.network + kIpv6Header;
    // Every extension header takes at least 8 bytes, so the walk ends at the captured end.
    while (next == kHopByHop || next == kRouting || next == kDestinationOptions ||
           next == kFragment) {
        if (at + 8 > frame.length()) {
            view.hasPorts = false;  // the rest of the chain was not captured
            break;
        }
        if (next == kFragment) {
            const bool firstFragment = (frame.u16(at + 2) >> 3) == 0;
            next = frame.u8(at);
            at += kFragmentHeader;
            if (!firstFragment) {
                view.hasPorts = false;
                break;
            }
        } else {
            next = frame.u8(at);
            at += (static_cast<size_t>(frame.u8(at + 1)) + 1) * 8;
        }
    }
    view.protocol = next;
    view.transport = at;
    if (next == kNoNextHeader) {
        view.hasPorts = false;
    }
}

}  // namespace

FrameView decodeFrame(const ByteReader& frame, size_t linkHeaderLength) {
    FrameView view;
    view.network = linkHeaderLength;
    if (linkHeaderLength == kEthernetHeader && frame.u16(12) == kVlanTag) {
        view.network += kVlanTagLength;
    }
    if (frame.u8(view.network) >> 4 == 6) {
        view.ipv6 = true;
        walkIpv6Chain(frame, view);
    } else {
        view.protocol = frame.u8(view.network + 9);
        view.transport = view.network + kIpv4Header;
    }
    return view;
}

namespace {

std::string ipv6Text(const ByteReader& frame, size_t at) {
    std::array<uint8_t, 16> address{};
    for (size_t i = 0; i < address.size(); ++i) {
        address[i] = frame.u8(at + i);
    }
    char text[INET6_ADDRSTRLEN];
    // inet_ntop writes the RFC 5952 form: lower case, no leading zeros, the longest run of
    // two or more zero groups (the first of equal runs) as "::".
    return ::inet_ntop(AF_INET6, address.data(), text, sizeof text) ? text : std::string();
}

}  // namespace

std::string sourceAddressText(const ByteReader& frame, const FrameView& view) {
    return view.ipv6 ? ipv6Text(frame, view.network + 8)
                     : frametext::IPToDotted(frame.u32(view.network + 12));
}

std::string destinationAddressText(const ByteReader& frame, const FrameView& view) {
    return view.ipv6 ? ipv6Text(frame, view.network + 24)
                     : frametext::IPToDotted(frame.u32(view.network + 16));
}

void writeEndpointText(std::string& text, const std::string& address, bool ipv6, uint16_t port) {
    text.clear();
    if (ipv6) {
        text += '[';
        text += address;
        text += ']';
    } else {
        text += address;
    }
    // The port is written in place: the text is built again for every frame.
    char digits[8];
    const auto written = std::to_chars(digits, digits + sizeof digits, port);
    text += ':';
    text.append(digits, written.ptr);
}
