#include "support/FrameBuilder.h"
#include "tolvane/capture/FrameView.h"

#include <gtest/gtest.h>

namespace {

// An extension header of 8 * (units + 1) bytes that names the next one.
std::vector<uint8_t> extension(uint8_t next, uint8_t units = 0) {
    std::vector<uint8_t> header((units + 1u) * 8u, 0);
    header[0] = next;
    header[1] = units;
    return header;
}

std::vector<uint8_t> fragment(uint8_t next, uint16_t offsetUnits) {
    std::vector<uint8_t> header(8, 0);
    header[0] = next;
    header[2] = static_cast<uint8_t>(offsetUnits >> 5);
    header[3] = static_cast<uint8_t>(offsetUnits << 3 | 1);  // more fragments follow
    return header;
}

std::vector<uint8_t> chain(std::initializer_list<std::vector<uint8_t>> headers) {
    std::vector<uint8_t> bytes;
    for (const auto& header : headers) {
        bytes.insert(bytes.end(), header.begin(), header.end());
    }
    return bytes;
}

FrameLayout v6(FrameLayout layout) {
    layout.source = "fd00::1";
    layout.destination = "fd00::2";
    return layout;
}

TEST(FrameView, FindsTheHeadersOfBothFamilies) {
    struct Case {
        const char* name;
        FrameLayout layout;
        bool ipv6;
        int protocol;
        size_t network, transport;
        bool hasPorts;
    };
    const Case cases[] = {
        {"IPv4", FrameLayout{.payload = "x"}, false, 6, 14, 34, true},
        {"IPv4 behind a VLAN tag", FrameLayout{.payload = "x", .vlan = true}, false, 6, 18, 38,
         true},
        {"IPv4 behind 22 bytes", FrameLayout{.link = 22, .payload = "x"}, false, 6, 22, 42, true},
        {"IPv6 TCP", v6({.payload = "x"}), true, 6, 14, 54, true},
        {"IPv6 UDP", v6({.protocol = 17, .payload = "x"}), true, 17, 14, 54, true},
        {"IPv6 ICMPv6", v6({.protocol = 58, .payload = "x"}), true, 58, 14, 54, true},
        {"IPv6 behind a VLAN tag", v6({.payload = "x", .vlan = true}), true, 6, 18, 58, true},
        {"hop-by-hop, routing and destination options",
         v6({.payload = "x",
             .firstExtension = 0,
             .extensions = chain({extension(43, 1), extension(60), extension(6, 2)})}),
         true, 6, 14, 54 + 16 + 8 + 24, true},
        {"first fragment", v6({.payload = "x", .firstExtension = 44, .extensions = fragment(6, 0)}),
         true, 6, 14, 62, true},
        {"later fragment",
         v6({.payload = "fragment data",
             .firstExtension = 44,
             .extensions = fragment(6, 185),
             .noTransport = true}),
         true, 6, 14, 62, false},
        {"no next header", v6({.protocol = 59, .payload = "", .noTransport = true}), true, 59, 14,
         54, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = buildFrame(c.layout);
        const FrameView view = decodeFrame(ByteReader(frame.data(), frame.size()), c.layout.link);
        EXPECT_EQ(view.ipv6, c.ipv6) << c.name;
        EXPECT_EQ(view.protocol, c.protocol) << c.name;
        EXPECT_EQ(view.network, c.network) << c.name;
        EXPECT_EQ(view.transport, c.transport) << c.name;
        EXPECT_EQ(view.hasPorts, c.hasPorts) << c.name;
    }
}

// Every prefix of a frame with a long extension chain is read within its captured bytes
// (each prefix lives in a buffer of its own size, so a sanitized run catches any byte past
// it), and a chain that the capture cut off gives no ports.
TEST(FrameView, ATruncatedFrameIsReadWithinItsCapturedBytes) {
    const std::vector<uint8_t> whole =
        buildFrame(v6({.payload = "GET / HTTP/1.1\r\n",
                       .firstExtension = 0,
                       .extensions = chain({extension(60, 3), extension(44), fragment(6, 0)})}));
    const size_t chainEnd = 14 + 40 + 32 + 8 + 8;
    for (size_t length = 0; length <= whole.size(); ++length) {
        const std::vector<uint8_t> prefix(whole.begin(),
                                          whole.begin() + static_cast<std::ptrdiff_t>(length));
        const ByteReader frame(prefix.data(), prefix.size());
        const FrameView view = decodeFrame(frame, 14);
        sourceAddressText(frame, view);
        destinationAddressText(frame, view);
        if (length >= 14 + 40 && length < chainEnd) {
            EXPECT_FALSE(view.hasPorts) << length;
        }
        if (length >= chainEnd) {
            EXPECT_TRUE(view.hasPorts) << length;
            EXPECT_EQ(view.transport, chainEnd) << length;
        }
    }
}

TEST(FrameView, AddressesAndEndpointsAreWrittenInTheirShortForm) {
    struct Case {
        const char* source;
        const char* text;
    };
    const Case cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0002:0001", "2001:db8::2:1"},
        {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"fe80:0:0:0:0:0:0:1", "fe80::1"},
        {"0:0:0:0:0:0:0:1", "::1"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame =
            buildFrame(FrameLayout{.source = c.source, .destination = "::1", .payload = "x"});
        const ByteReader reader(frame.data(), frame.size());
        EXPECT_EQ(sourceAddressText(reader, decodeFrame(reader, 14)), c.text) << c.source;
    }
    std::string endpoint;
    writeEndpointText(endpoint, "fd00::2", true, 8080);
    EXPECT_EQ(endpoint, "[fd00::2]:8080");
    writeEndpointText(endpoint, "10.0.0.1", false, 80);
    EXPECT_EQ(endpoint, "10.0.0.1:80");
}

}  // namespace
