#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Hand-made frames: a link header of 14 (Ethernet, optionally with a VLAN tag) or 22 bytes, a
// 20-byte IPv4 header or an IPv6 header (when the addresses hold a ":") with its extension
// headers, and a TCP header (20 bytes and its options) or an 8-byte UDP header in front of
// the payload.
struct FrameLayout {
    size_t link = 14;
    uint8_t protocol = 6;
    std::string source = "192.168.1.10";
    std::string destination = "10.0.0.1";
    uint16_t sourcePort = 40000;
    uint16_t destinationPort = 80;
    std::string payload;
    size_t padTo = 0;  // zero bytes appended up to this length, as Ethernet pads short frames
    uint32_t sequence = 1;
    uint32_t acknowledgment = 1;
    uint8_t tcpFlags = 0x18;  // PSH+ACK
    std::string tcpOptions;   // a multiple of 4 bytes, counted in the header's data offset
    bool checksums = false;   // fill the IPv4 and TCP/UDP checksums, as stream readers check them
    bool vlan = false;        // a VLAN tag after the Ethernet addresses
    // IPv6 only: extension headers between the fixed header and the transport header; the
    // fixed header names the first, and each names the next (the last one the protocol).
    uint8_t firstExtension = 0;
    std::vector<uint8_t> extensions;
    bool noTransport = false;  // IPv6 only: nothing but the extensions and the payload
};

inline uint32_t parseAddress(std::string_view text) {
    uint32_t address = 0;
    uint32_t part = 0;
    for (char c : text) {
        if (c == '.') {
            address = address << 8 | part;
            part = 0;
        } else {
            part = part * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    return address << 8 | part;
}

// The Internet checksum of bytes, continuing from a partial sum.
inline uint16_t internetChecksum(const uint8_t* bytes, size_t size, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (size % 2 != 0) {
        sum += static_cast<uint32_t>(bytes[size - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// Appends big-endian fields to a frame.
struct FrameBytes {
    std::vector<uint8_t>& frame;

    void put16(uint16_t v) {
        frame.push_back(static_cast<uint8_t>(v >> 8));
        frame.push_back(static_cast<uint8_t>(v));
    }
    void put32(uint32_t v) {
        put16(static_cast<uint16_t>(v >> 16));
        put16(static_cast<uint16_t>(v));
    }

    // The UDP header, or the TCP header with its options.
    void transport(const FrameLayout& layout) {
        put16(layout.sourcePort);
        put16(layout.destinationPort);
        if (layout.protocol == 17) {
            put16(static_cast<uint16_t>(8 + layout.payload.size()));
            put16(0);
            return;
        }
        put32(layout.sequence);
        put32(layout.acknowledgment);
        frame.push_back(static_cast<uint8_t>((20 + layout.tcpOptions.size()) / 4 << 4));
        frame.push_back(layout.tcpFlags);
        put16(512);
        put32(0);
        frame.insert(frame.end(), layout.tcpOptions.begin(), layout.tcpOptions.end());
    }
};

inline size_t transportLength(const FrameLayout& layout) {
    return layout.protocol == 17 ? 8 : 20 + layout.tcpOptions.size();
}

inline std::vector<uint8_t> buildIpv6Frame(const FrameLayout& layout) {
    std::vector<uint8_t> frame(layout.link, 0);
    if (layout.link >= 14) {
        frame[12] = 0x86;
        frame[13] = 0xDD;
    }
    FrameBytes bytes{frame};
    auto putAddress = [&](const std::string& text) {
        uint8_t address[16] = {};
        ::inet_pton(AF_INET6, text.c_str(), address);
        frame.insert(frame.end(), address, address + 16);
    };
    const size_t transport = layout.noTransport ? 0 : transportLength(layout);
    bytes.put32(0x60000000);
    bytes.put16(
        static_cast<uint16_t>(layout.extensions.size() + transport + layout.payload.size()));
    frame.push_back(layout.extensions.empty() ? layout.protocol : layout.firstExtension);
    frame.push_back(64);
    putAddress(layout.source);
    putAddress(layout.destination);
    frame.insert(frame.end(), layout.extensions.begin(), layout.extensions.end());
    if (!layout.noTransport) {
        bytes.transport(layout);
    }
    frame.insert(frame.end(), layout.payload.begin(), layout.payload.end());
    return frame;
}

inline std::vector<uint8_t> withVlanTag(std::vector<uint8_t> frame) {
    // The tag goes where the type stood; the type follows it.
    frame.insert(frame.begin() + 12, {0x81, 0x00, 0x00, 0x05});
    return frame;
}

inline std::vector<uint8_t> buildFrame(const FrameLayout& layout) {
    if (layout.source.find(':') != std::string::npos) {
        return layout.vlan ? withVlanTag(buildIpv6Frame(layout)) : buildIpv6Frame(layout);
    }
    if (layout.vlan) {
        FrameLayout untagged = layout;
        untagged.vlan = false;
        return withVlanTag(buildFrame(untagged));
    }
    std::vector<uint8_t> frame(layout.link, 0);
    if (layout.link >= 14) {
        frame[12] = 0x08;  // IPv4, as an Ethernet header says it
    }
    FrameBytes bytes{frame};
    const bool udp = layout.protocol == 17;
    const size_t ipLength = 20 + transportLength(layout) + layout.payload.size();
    frame.push_back(0x45);
    frame.push_back(0);
    bytes.put16(static_cast<uint16_t>(ipLength));
    bytes.put32(0);
    frame.push_back(64);
    frame.push_back(layout.protocol);
    bytes.put16(0);
    bytes.put32(parseAddress(layout.source));
    bytes.put32(parseAddress(layout.destination));
    bytes.transport(layout);
    frame.insert(frame.end(), layout.payload.begin(), layout.payload.end());
    if (layout.checksums) {
        uint8_t* ip = frame.data() + layout.link;
        const uint16_t ipSum = internetChecksum(ip, 20);
        ip[10] = static_cast<uint8_t>(ipSum >> 8);
        ip[11] = static_cast<uint8_t>(ipSum);
        // Over the pseudo-header (addresses, protocol, length) and the whole segment.
        const size_t segmentLength = ipLength - 20;
        uint32_t pseudo = layout.protocol + static_cast<uint32_t>(segmentLength);
        for (size_t i = 12; i < 20; i += 2) {
            pseudo += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
        }
        uint16_t segmentSum = internetChecksum(ip + 20, segmentLength, pseudo);
        if (udp && segmentSum == 0) {
            segmentSum = 0xFFFF;  // zero says "no checksum" in UDP
        }
        const size_t at = udp ? 6 : 16;
        ip[20 + at] = static_cast<uint8_t>(segmentSum >> 8);
        ip[20 + at + 1] = static_cast<uint8_t>(segmentSum);
    }
    if (frame.size() < layout.padTo) {
        frame.resize(layout.padTo, 0);
    }
    return frame;
}
