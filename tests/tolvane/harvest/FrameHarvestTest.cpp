// Frames through the packet handler, the request queue and the extractor to listed rows.
#include "common/GbkCodec.h"
#include "support/FrameBuilder.h"
#include "tolvane/harvest/CaptureCore.h"

#include <gtest/gtest.h>

namespace {

const std::string kLocal = "192.168.1.10";
const std::string kLocal6 = "fd00::1";

// NOP, NOP and a timestamp whose values hold zero bytes, as Linux sends on its own segments.
const std::string kTimestamps("\x01\x01\x08\x0a\x00\x12\x00\x34\x00\x00\x00\x00", 12);

std::string request(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: media.example\r\n\r\n";
}

FrameLayout incomingWithoutOptions(const std::string& path) {
    return FrameLayout{.source = "10.0.0.1",
                       .destination = kLocal,
                       .sourcePort = 40000,
                       .destinationPort = 8080,
                       .payload = request(path)};
}

FrameLayout outgoingWithTimestamps(const std::string& path) {
    return FrameLayout{.payload = request(path), .tcpOptions = kTimestamps};
}

class FrameHarvestTest : public ::testing::Test {
  protected:
    FrameHarvestTest() {
        Catalogue catalogue = Catalogue::builtIn();
        catalogue.categories[1].extensions = Catalogue::readCategoryValue("1.mp3|");
        core.catalogue.set(catalogue);
    }

    std::vector<std::string> listedAddresses(const std::vector<FrameLayout>& frames) {
        core.handler.resetRun();
        core.store.clear(CaptureList::All);
        for (const FrameLayout& layout : frames) {
            const std::vector<uint8_t> frame = buildFrame(layout);
            core.handler.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()));
        }
        std::vector<std::string> addresses;
        for (const CaptureRow& row : core.store.rows(CaptureList::All)) {
            addresses.push_back(*row.address);
        }
        return addresses;
    }

    PcapNet unbound;
    CaptureCore core{unbound, [] { return std::vector<std::string>{kLocal6, kLocal}; }};
};

// The skew learned from a request that came without TCP options says nothing about segments
// that carry them: no request may be lost, whichever comes first.
TEST_F(FrameHarvestTest, RequestsWithAndWithoutTcpOptionsAreAllListedInEitherOrder) {
    struct Case {
        const char* name;
        std::vector<FrameLayout> frames;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"a peer without options first",
         {incomingWithoutOptions("/in.mp3"), outgoingWithTimestamps("/out1.mp3"),
          outgoingWithTimestamps("/out2.mp3")},
         {"http://media.example/in.mp3", "http://media.example/out1.mp3",
          "http://media.example/out2.mp3"}},
        {"this machine's segments first",
         {outgoingWithTimestamps("/out1.mp3"), incomingWithoutOptions("/in.mp3"),
          outgoingWithTimestamps("/out2.mp3")},
         {"http://media.example/out1.mp3", "http://media.example/in.mp3",
          "http://media.example/out2.mp3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listedAddresses(c.frames), c.addresses) << c.name;
    }
}

TEST_F(FrameHarvestTest, Ipv6RequestsAreListedByTheirHostOrTheAddressTheyGoTo) {
    const std::string withoutHost = "GET /a.mp3 HTTP/1.0\r\nAccept: */*\r\n\r\n";
    struct Case {
        const char* name;
        FrameLayout frame;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"a Host with an IPv6 literal and a port",
         {.source = kLocal6,
          .destination = "fd00::2",
          .destinationPort = 8080,
          .payload = "GET /a.mp3 HTTP/1.1\r\nHost: [fd00::2]:8080\r\n\r\n"},
         {"http://[fd00::2]:8080/a.mp3"}},
        {"no Host, to port 80",
         {.source = kLocal6, .destination = "fd00::2", .payload = withoutHost},
         {"http://[fd00::2]/a.mp3"}},
        {"no Host, to another port",
         {.source = kLocal6,
          .destination = "fd00::2",
          .destinationPort = 8080,
          .payload = withoutHost},
         {"http://[fd00::2]:8080/a.mp3"}},
        {"no Host, received",
         {.source = "fd00::2", .destination = kLocal6, .payload = withoutHost},
         {}},
        {"no Host over IPv4", {.payload = withoutHost}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listedAddresses({c.frame}), c.addresses) << c.name;
    }
}

}  // namespace
