#include "support/FrameBuilder.h"
#include "tolvane/stream/TcpSegment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

constexpr size_t kIp = 14;         // where the IP header starts
constexpr size_t kTcp = kIp + 20;  // where an IPv4 frame's TCP header starts

TEST(TcpSegment, ReadsTheHeaderAndCutsTheDataWhereThePacketEnds) {
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* name;
        FrameLayout layout;
        Patch patch;
        std::optional<std::string> payload;  // none: not read as a segment
    };
    const Patch none = [](std::vector<uint8_t>&) {};
    const std::vector<Case> cases = {
        {"IPv4", FrameLayout{.payload = "GET /"}, none, "GET /"},
        {"IPv6", FrameLayout{.source = "fd00::a", .destination = "fd00::1", .payload = "GET /"},
         none, "GET /"},
        {"Ethernet padding is not data", FrameLayout{.payload = "ab", .padTo = 60}, none, "ab"},
        {"IPv6 padding is not data",
         FrameLayout{.source = "fd00::a", .destination = "fd00::1", .payload = "ab", .padTo = 90},
         none, "ab"},
        {"TCP options are not data", FrameLayout{.payload = "ab", .tcpOptions = "\x01\x01\x01\x01"},
         none, "ab"},
        {"no data", FrameLayout{.payload = "", .padTo = 60}, none, ""},
        {"a total length of zero, left by segmentation offload", FrameLayout{.payload = "abc"},
         [](auto& f) { f[kIp + 2] = f[kIp + 3] = 0; }, "abc"},
        {"a total length past the captured bytes", FrameLayout{.payload = "abc"},
         [](auto& f) { f[kIp + 2] = 0x10; }, "abc"},
        {"a TCP header cut short", FrameLayout{.payload = ""}, [](auto& f) { f.resize(kTcp + 19); },
         std::nullopt},
        {"a data offset below the header's size", FrameLayout{.payload = "abc"},
         [](auto& f) { f[kTcp + 12] = 0x40; }, std::nullopt},
        {"a data offset past the packet", FrameLayout{.payload = "abc"},
         [](auto& f) { f[kTcp + 12] = 0xF0; }, ""},
        {"an IPv4 first fragment", FrameLayout{.payload = "abc"},
         [](auto& f) { f[kIp + 6] = 0x20; }, std::nullopt},
        {"a later IPv4 fragment", FrameLayout{.payload = "abc"}, [](auto& f) { f[kIp + 7] = 0x10; },
         std::nullopt},
        {"UDP", FrameLayout{.protocol = 17, .payload = "abc"}, none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = buildFrame(c.layout);
        c.patch(bytes);
        const ByteReader frame(bytes.data(), bytes.size());
        const std::optional<TcpSegment> segment = TcpSegment::read(frame, decodeFrame(frame, 14));
        ASSERT_EQ(segment.has_value(), c.payload.has_value());
        if (!segment) {
            continue;
        }
        EXPECT_EQ(segment->payload, *c.payload);
        EXPECT_EQ(segment->sourcePort, c.layout.sourcePort);
        EXPECT_EQ(segment->destinationPort, c.layout.destinationPort);
        EXPECT_EQ(segment->sequence, c.layout.sequence);
        EXPECT_EQ(segment->flags, c.layout.tcpFlags);
    }
}

}  // namespace
