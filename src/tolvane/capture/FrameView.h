#pragma once

#include "ByteReader.h"

#include <cstddef>
#include <string>

// Where one frame's IP and transport headers stand, behind the link header the capture run
// decided. A frame is IPv6 when the version nibble says so; every other frame is read as
// IPv4 at fixed offsets (a 20-byte header, whatever its first byte), as the address list has
// always read frames. An Ethernet header with a VLAN tag has its IP header 4 bytes further.
struct FrameView {
    static constexpr int kIcmp = 1;
    static constexpr int kTcp = 6;
    static constexpr int kUdp = 17;
    static constexpr int kIcmpV6 = 58;

    bool ipv6 = false;
    // The IPv4 protocol number, or the IPv6 header that ends the extension chain.
    int protocol = 0;
    size_t network = 0;    // the IP header
    size_t transport = 0;  // the TCP or UDP header: the ports are its first four bytes
    // False when an IPv6 frame carries no transport header of its own: a fragment other than
    // the first, "no next header", or an extension chain that the captured bytes cut off.
    bool hasPorts = true;

    // The protocol number the filter and the protocol names use: ICMPv6 is ICMP.
    int protocolKind() const { return ipv6 && protocol == kIcmpV6 ? kIcmp : protocol; }
};

FrameView decodeFrame(const ByteReader& frame, size_t linkHeaderLength);

// The address texts of a frame: dotted IPv4, or IPv6 in its canonical short form.
std::string sourceAddressText(const ByteReader& frame, const FrameView& view);
std::string destinationAddressText(const ByteReader& frame, const FrameView& view);

// "address:port" for IPv4, "[address]:port" for IPv6, written over text.
void writeEndpointText(std::string& text, const std::string& address, bool ipv6, uint16_t port);
