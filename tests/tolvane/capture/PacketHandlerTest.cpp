#include "support/FrameBuilder.h"
#include "tolvane/capture/FrameText.h"
#include "tolvane/capture/PacketHandler.h"

#include "common/GbkCodec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <future>
#include <thread>

namespace {

const std::string kLocal = "192.168.1.10";
const std::string kLocal6 = "fd00::1";

struct QueuedEntry {
    std::string payload;
    std::string endpoint;
    bool outgoing;
};

struct PacketRow {
    std::string protocol, direction, payload, length, endpoint;
};

class RecordingRows : public PacketRowSink {
  public:
    std::vector<PacketRow> rows;
    void appendPacketRow(const FrameRow& row) override {
        rows.push_back({std::string(row.protocol), std::string(row.direction),
                        std::string(row.payloadText), std::to_string(row.length),
                        std::string(row.endpoint)});
    }
};

class PacketHandlerTest : public ::testing::Test {
  protected:
    PacketHandlerTest() {
        queue.setExtractor(
            [this](const SharedText& payload, const std::string& endpoint, bool outgoing) {
                entries.push_back({*payload, endpoint, outgoing});
            });
    }

    void handle(const std::vector<uint8_t>& frame) {
        handler.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()));
    }
    void handle(const FrameLayout& layout) { handle(buildFrame(layout)); }

    // A first frame from this machine settles the link header at 14 bytes.
    void decideEthernet() {
        handle(FrameLayout{.payload = "x"});
        ASSERT_FALSE(handler.LinkUnknown);
        entries.clear();
        rows.rows.clear();
    }

    LocalAddressList local{[] {
        return std::vector<std::string>{"::1", kLocal6, "127.0.0.1", kLocal};
    }};
    RequestQueue queue;
    RecordingRows rows;
    PacketHandler handler{local, queue, rows};
    std::vector<QueuedEntry> entries;
};

const std::string kRequest = "GET /music/a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";

TEST_F(PacketHandlerTest, LinkHeaderIsDecidedByTheFirstLocalFrame) {
    struct Case {
        const char* name;
        size_t link;
        std::string source, destination;
        bool decided;
        int linkIndex;
    };
    const Case cases[] = {
        {"Ethernet, sent by this machine", 14, kLocal, "10.0.0.1", true, 0},
        {"Ethernet, received", 14, "10.0.0.1", kLocal, true, 0},
        {"22-byte link header", 22, "10.0.0.1", kLocal, true, 1},
        {"other hosts only", 14, "10.0.0.1", "10.0.0.2", false, 2},
        {"IPv6 on Ethernet, sent by this machine", 14, kLocal6, "fd00::2", true, 0},
        {"IPv6 behind 22 bytes, received", 22, "fd00::2", kLocal6, true, 1},
        {"IPv6 between other hosts", 14, "fd00::2", "fd00::3", false, 2},
    };
    for (const Case& c : cases) {
        handler.resetRun();
        handle(FrameLayout{
            .link = c.link, .source = c.source, .destination = c.destination, .payload = kRequest});
        EXPECT_EQ(!handler.LinkUnknown, c.decided) << c.name;
        EXPECT_EQ(handler.LinkIndex, c.linkIndex) << c.name;
    }

    // An ARP reply to this machine holds a local address where a 22-byte link header would
    // put the destination; it decides nothing.
    handler.resetRun();
    std::vector<uint8_t> arpReply(42, 0);
    arpReply[12] = 0x08;
    arpReply[13] = 0x06;
    const uint8_t sender[] = {10, 0, 0, 1}, target[] = {192, 168, 1, 10};
    arpReply[22] = 0x46;  // the sender MAC's first byte, which reads as "version 4" at offset 22
    std::copy(std::begin(sender), std::end(sender), arpReply.begin() + 28);
    std::copy(std::begin(target), std::end(target), arpReply.begin() + 38);
    handle(arpReply);
    EXPECT_TRUE(handler.LinkUnknown);
    EXPECT_EQ(handler.LinkIndex, 2);

    // Undecided, frames are read with the 22-byte offset and no filter applies.
    handler.resetRun();
    entries.clear();
    PacketFilter filter;
    filter.text = "nothing like this";
    handler.setFilter(filter);
    handle(FrameLayout{.link = 22,
                       .source = "10.0.0.1",
                       .destination = "10.0.0.2",
                       .sourcePort = 80,
                       .payload = kRequest});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].payload, kRequest);
    EXPECT_EQ(entries[0].endpoint, "10.0.0.1:80");
    EXPECT_TRUE(handler.LinkUnknown);
}

TEST_F(PacketHandlerTest, AddressModeQueuesPayloadsWithDirectionAndEndpoint) {
    decideEthernet();
    handle(FrameLayout{.payload = kRequest});
    handle(FrameLayout{.source = "10.9.8.7",
                       .destination = kLocal,
                       .sourcePort = 8080,
                       .destinationPort = 5000,
                       .payload = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].outgoing);
    EXPECT_EQ(entries[0].endpoint, "10.0.0.1:80");
    EXPECT_EQ(entries[0].payload, kRequest);
    EXPECT_FALSE(entries[1].outgoing);
    EXPECT_EQ(entries[1].endpoint, "10.9.8.7:8080");
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.Draining);
}

TEST_F(PacketHandlerTest, Ipv6FramesAreQueuedWithBracketedEndpoints) {
    decideEthernet();
    std::vector<uint8_t> destinationOptions(8, 0);
    destinationOptions[0] = 6;
    handle(FrameLayout{.source = kLocal6, .destination = "2001:db8::80", .payload = kRequest});
    handle(FrameLayout{.source = "2001:db8::80",
                       .destination = kLocal6,
                       .sourcePort = 8080,
                       .payload = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n",
                       .firstExtension = 60,
                       .extensions = destinationOptions});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].outgoing);
    EXPECT_EQ(entries[0].endpoint, "[2001:db8::80]:80");
    EXPECT_EQ(entries[0].payload, kRequest);
    EXPECT_FALSE(entries[1].outgoing);
    EXPECT_EQ(entries[1].endpoint, "[2001:db8::80]:8080");
}

TEST_F(PacketHandlerTest, AddressModeLengthRules) {
    decideEthernet();
    struct Case {
        const char* name;
        std::string payload;
        size_t padTo;
        bool queued;
    };
    const Case cases[] = {
        {"63-byte frame", std::string(9, 'a'), 0, false},  // 54 + 9
        {"19 characters", std::string(19, 'a'), 0, false},
        {"20 characters", std::string(20, 'a'), 0, true},
        {"11 bytes with nine zero bytes count 20", std::string("ab") + std::string(9, '\0'), 0,
         true},
    };
    for (const Case& c : cases) {
        entries.clear();
        handle(FrameLayout{.payload = c.payload, .padTo = c.padTo});
        EXPECT_EQ(entries.size(), c.queued ? 1u : 0u) << c.name;
    }
}

TEST_F(PacketHandlerTest, PayloadSkewDecidesHowMuchOfThePayloadIsTaken) {
    decideEthernet();
    const std::string payload = std::string("GET /a.mp3 HTTP/1.1\r\nHost: h\r\n\0tail-bytes", 41);
    auto payloadText = [](const std::string& bytes) {
        return frametext::payloadText(std::basic_string_view<uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    };
    const std::string whole = payloadText(payload);
    // Options are read as the payload's first bytes: the skew was learned from them.
    const std::string timestamps("\x01\x01\x08\x0a\x00\x12\x00\x34\x00\x00\x00\x00", 12);
    struct Case {
        const char* name;
        int skew;
        uint16_t port;
        std::string expected;
        std::string options = "";
    };
    const Case cases[] = {
        {"not learned", -1, 80, whole},
        {"skew 0 stops at the zero byte", 0, 80, payload.substr(0, payload.find('\0'))},
        {"skew 1 leaves out the last two bytes", 1, 80, whole.substr(0, whole.size() - 2)},
        {"skew 12 takes everything", 12, 80, whole},
        {"port 1755 takes everything", 0, 1755, whole},
        {"a TCP header longer than the learning frame's takes everything", 0, 80,
         payloadText(timestamps + payload), timestamps},
    };
    for (const Case& c : cases) {
        entries.clear();
        handler.skew.reset();
        handler.skew.learn(c.skew, 20);  // from a frame without TCP options
        handle(FrameLayout{.destinationPort = c.port, .payload = payload, .tcpOptions = c.options});
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].payload, c.expected) << c.name;
    }
}

TEST_F(PacketHandlerTest, UdpFrameInAddressModeIsReadAsTcp) {
    decideEthernet();
    const std::string payload = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    handle(
        FrameLayout{.protocol = 17, .sourcePort = 5353, .destinationPort = 53, .payload = payload});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].endpoint, "10.0.0.1:53");
    EXPECT_EQ(entries[0].payload, payload.substr(12));
}

TEST_F(PacketHandlerTest, PacketModeRows) {
    handler.ListMode = true;
    decideEthernet();
    struct Case {
        const char* name;
        FrameLayout layout;
        PacketRow expected;
    };
    const std::string sixMarks = [] {
        std::string marks;
        for (int i = 0; i < 6; ++i) {
            marks += frametext::kZeroByteMark;
        }
        return marks;
    }();
    const Case cases[] = {
        {"60-byte bare ACK with Ethernet padding",
         FrameLayout{.padTo = 60},
         {"TCP", gbk::fromUtf8("本机→→网络"), sixMarks, "6", "10.0.0.1:80"}},
        {"42-byte ICMP frame",
         FrameLayout{.protocol = 1, .source = "10.0.0.1", .destination = kLocal, .payload = ""},
         {"ICMP", gbk::fromUtf8("网络→→本机"), "", "-12", "10.0.0.1:40000"}},
        {"UDP payload after 8 bytes",
         FrameLayout{.protocol = 17, .destinationPort = 53, .payload = "query"},
         {"UDP", gbk::fromUtf8("本机→→网络"), "query", "5", "10.0.0.1:53"}},
        {"protocol 2",
         FrameLayout{.protocol = 2, .payload = "igmp"},
         {gbk::fromUtf8("其他:   2"), gbk::fromUtf8("本机→→网络"), "igmp", "4", "10.0.0.1:80"}},
        {"protocol 80",
         FrameLayout{.protocol = 80, .payload = "x"},
         {"ISO IP", gbk::fromUtf8("本机→→网络"), "x", "1", "10.0.0.1:80"}},
        {"IPv6 TCP",
         FrameLayout{.source = kLocal6, .destination = "fd00::2", .payload = "tcp"},
         {"TCP", gbk::fromUtf8("本机→→网络"), "tcp", "3", "[fd00::2]:80"}},
        {"IPv6 UDP",
         FrameLayout{.protocol = 17,
                     .source = "fd00::2",
                     .destination = kLocal6,
                     .sourcePort = 53,
                     .payload = "answer"},
         {"UDP", gbk::fromUtf8("网络→→本机"), "answer", "6", "[fd00::2]:53"}},
        {"ICMPv6 is ICMP",
         FrameLayout{.protocol = 58, .source = kLocal6, .destination = "fd00::2", .payload = "x"},
         {"ICMP", gbk::fromUtf8("本机→→网络"), "x", "1", "[fd00::2]:80"}},
        {"IPv6 without a next header lists what follows the header",
         FrameLayout{.protocol = 59,
                     .source = kLocal6,
                     .destination = "fd00::2",
                     .payload = "rest",
                     .noTransport = true},
         {gbk::fromUtf8("其他:   59"), gbk::fromUtf8("本机→→网络"), "rest", "4", "[fd00::2]:0"}},
    };
    for (const Case& c : cases) {
        rows.rows.clear();
        std::vector<uint8_t> frame = buildFrame(c.layout);
        if (c.layout.protocol == 1) {
            frame.resize(42);  // an ICMP echo: IPv4 and 8 bytes
        }
        handle(frame);
        ASSERT_EQ(rows.rows.size(), 1u) << c.name;
        const PacketRow& row = rows.rows[0];
        EXPECT_EQ(row.protocol, c.expected.protocol) << c.name;
        EXPECT_EQ(row.direction, c.expected.direction) << c.name;
        EXPECT_EQ(row.payload, c.expected.payload) << c.name;
        EXPECT_EQ(row.length, c.expected.length) << c.name;
        EXPECT_EQ(row.endpoint, c.expected.endpoint) << c.name;
    }
    EXPECT_TRUE(entries.empty());
}

TEST_F(PacketHandlerTest, FiltersInBothModes) {
    decideEthernet();
    struct Case {
        const char* name;
        PacketFilter filter;
        FrameLayout layout;
        bool kept;
    };
    auto withFilter = [](auto set) {
        PacketFilter f;
        set(f);
        return f;
    };
    const FrameLayout request{.destination = "10.0.0.1", .payload = kRequest};
    const FrameLayout reply{
        .source = "10.0.0.1", .destination = kLocal, .sourcePort = 80, .payload = kRequest};
    const FrameLayout request6{.source = kLocal6, .destination = "fd00::2", .payload = kRequest};
    const Case cases[] = {
        {"site 10.0.0.12 keeps 10.0.0.1", withFilter([](PacketFilter& f) { f.ip = "10.0.0.12"; }),
         request, true},
        {"site 10.0.0.2 drops 10.0.0.1", withFilter([](PacketFilter& f) { f.ip = "10.0.0.2"; }),
         request, false},
        {"text get keeps GET", withFilter([](PacketFilter& f) { f.text = "get /MUSIC"; }), request,
         true},
        {"text non-ASCII compared as is", withFilter([](PacketFilter& f) { f.text = "\xC3\xA4"; }),
         FrameLayout{.payload = kRequest + "\xC3\x84"}, false},
        {"direction 1 drops outgoing", withFilter([](PacketFilter& f) { f.direction = 1; }),
         request, false},
        {"direction 1 keeps incoming", withFilter([](PacketFilter& f) { f.direction = 1; }), reply,
         true},
        {"direction 2 drops incoming", withFilter([](PacketFilter& f) { f.direction = 2; }), reply,
         false},
        {"protocol UDP drops TCP", withFilter([](PacketFilter& f) { f.protocol = 17; }), request,
         false},
        {"protocol TCP keeps TCP", withFilter([](PacketFilter& f) { f.protocol = 6; }), request,
         true},
        {"site fd00::2 keeps [fd00::2]", withFilter([](PacketFilter& f) { f.ip = "fd00::2"; }),
         request6, true},
        {"site fd00::3 drops [fd00::2]", withFilter([](PacketFilter& f) { f.ip = "fd00::3"; }),
         request6, false},
        {"protocol ICMP keeps ICMPv6", withFilter([](PacketFilter& f) { f.protocol = 1; }),
         FrameLayout{
             .protocol = 58, .source = kLocal6, .destination = "fd00::2", .payload = kRequest},
         true},
    };
    for (bool packetMode : {false, true}) {
        handler.ListMode = packetMode;
        for (const Case& c : cases) {
            entries.clear();
            rows.rows.clear();
            handler.setFilter(c.filter);
            handle(c.layout);
            EXPECT_EQ(entries.size() + rows.rows.size(), c.kept ? 1u : 0u)
                << c.name << (packetMode ? " (packet mode)" : " (address mode)");
        }
    }

    // The minimum length counts only in the packet mode.
    handler.setFilter(
        withFilter([](PacketFilter& f) { f.minLength = static_cast<int>(kRequest.size()) + 1; }));
    handler.ListMode = true;
    rows.rows.clear();
    handle(request);
    EXPECT_TRUE(rows.rows.empty());
    handler.ListMode = false;
    entries.clear();
    handle(request);
    EXPECT_EQ(entries.size(), 1u);

    // Clearing keeps only the site text.
    handler.setFilter(withFilter([](PacketFilter& f) {
        f.host = "media.example";
        f.ip = "1.2.3.4";
        f.text = "x";
        f.protocol = 6;
        f.direction = 2;
        f.minLength = 5;
    }));
    handler.clearFilter();
    PacketFilter expected;
    expected.host = "media.example";
    EXPECT_EQ(handler.filter(), expected);
}

TEST_F(PacketHandlerTest, TruncatedFramesOfEveryShortLength) {
    const std::vector<uint8_t> full = buildFrame(FrameLayout{.link = 22, .payload = kRequest});
    for (bool packetMode : {false, true}) {
        handler.ListMode = packetMode;
        for (size_t length = 0; length <= 22 + 40 + 2; ++length) {
            handler.resetRun();
            rows.rows.clear();
            // An exact-size copy, so that a read past the end would leave the buffer.
            std::vector<uint8_t> frame(full.begin(),
                                       full.begin() + static_cast<std::ptrdiff_t>(length));
            handle(frame);
            if (packetMode) {
                ASSERT_EQ(rows.rows.size(), 1u) << length;
                EXPECT_EQ(rows.rows[0].length, std::to_string(static_cast<long>(length) - 62))
                    << length;
            }
        }
    }
    EXPECT_TRUE(entries.empty());  // nothing that short reaches the queue
}

TEST_F(PacketHandlerTest, FrameOf65536BytesIsReadWhole) {
    handler.ListMode = true;
    decideEthernet();
    handle(FrameLayout{.payload = std::string(65536 - 54, 'z')});
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].length, "65482");
    EXPECT_EQ(rows.rows[0].payload.size(), 65482u);
}

TEST_F(PacketHandlerTest, AdapterTestOnlyCounts) {
    handler.Testing = true;
    for (int i = 1; i <= 11; ++i) {
        handle(FrameLayout{.payload = kRequest});
        EXPECT_EQ(handler.PacketsSeen, i > 10) << i;
    }
    EXPECT_EQ(handler.TestPacketCount, 11);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(handler.LinkUnknown);
}

TEST(FrameText, Forms) {
    EXPECT_EQ(frametext::IPToDotted(0xC0A8010A), "192.168.1.10");
    EXPECT_EQ(frametext::IPToDotted(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(frametext::IPToDotted(0), "0.0.0.0");
    EXPECT_EQ(frametext::IPToDotted(0x0A006364), "10.0.99.100");
    EXPECT_EQ(frametext::IntToDec(0), "0");
    EXPECT_EQ(frametext::IntToDec(-12), "-12");
    EXPECT_EQ(frametext::IntToDec(1755), "1755");
}

}  // namespace

namespace {

// Short payloads and long ones, with zero bytes anywhere: each zero becomes the mark, every
// other byte stays, and reading the marks back gives the bytes again.
TEST(FrameText, PayloadTextOfEveryLengthMarksEachZero) {
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t zeroEvery : {1, 2, 3, 7, 41}) {
            std::basic_string<uint8_t> bytes;
            std::string expected;
            for (size_t i = 0; i < length; ++i) {
                const auto byte = static_cast<uint8_t>(i % zeroEvery == 0 ? 0 : 'a' + i % 26);
                bytes.push_back(byte);
                expected += byte == 0 ? std::string(frametext::kZeroByteMark)
                                      : std::string(1, static_cast<char>(byte));
            }
            const std::string text = frametext::payloadText(bytes);
            EXPECT_EQ(text, expected) << length << " " << zeroEvery;
            EXPECT_EQ(frametext::payloadBytes(text),
                      std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
}

TEST(LocalAddressListTest, UndecidedFramesTellTheWindowOnlyOfRealChangesOncePending) {
    std::vector<std::string> machine = {"127.0.0.1", kLocal};
    LocalAddressList local{[&] { return machine; }};
    int told = 0;
    local.setChangeListener([&] { ++told; });
    RequestQueue queue;
    RecordingRows rows;
    PacketHandler handler{local, queue, rows};

    // Frames between other hosts leave the link header undecided: each refreshes the list.
    const std::vector<uint8_t> foreign =
        buildFrame(FrameLayout{.source = "10.0.0.1", .destination = "10.0.0.2"});
    for (int i = 0; i < 20000; ++i) {
        handler.HandlePacket(foreign.data(), static_cast<uint32_t>(foreign.size()));
    }
    ASSERT_TRUE(handler.LinkUnknown);
    EXPECT_EQ(told, 1);

    machine.push_back("10.9.9.9");  // changed while the first change is still pending
    local.refresh();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(local.takeChange(), machine);

    local.refresh();  // taken and unchanged
    EXPECT_EQ(told, 1);
    machine.pop_back();
    local.refresh();
    EXPECT_EQ(told, 2);
}

// A frame's address is local exactly when its text is in the list, whether the list is asked
// by the text or by the address as the frame carries it: texts that are no address's own
// text (a leading zero, blanks, capitals, a long IPv6 form) match neither way.
TEST(LocalAddressListTest, AnAddressAsTheFrameCarriesItMatchesExactlyItsText) {
    const std::vector<std::string> listed = {"192.168.1.10",   "10.0.0.01", " 10.0.0.2",
                                             "fe80::1",        "FE80::2",   "fe80:0:0::3",
                                             "::ffff:1.2.3.4", "x"};
    LocalAddressList local{[&] { return listed; }};
    local.refresh();
    const std::vector<std::string> ipv4 = {"192.168.1.10", "10.0.0.1", "10.0.0.2", "1.2.3.4",
                                           "0.0.0.0"};
    for (const std::string& text : ipv4) {
        in_addr address{};
        ASSERT_EQ(::inet_pton(AF_INET, text.c_str(), &address), 1) << text;
        EXPECT_EQ(local.containsIPv4(ntohl(address.s_addr)), local.contains(text)) << text;
    }
    EXPECT_TRUE(local.containsIPv4(0xC0A8010A));
    const std::vector<std::string> ipv6 = {"fe80::1", "fe80::2", "fe80::3", "::ffff:1.2.3.4",
                                           "::1"};
    for (const std::string& text : ipv6) {
        std::array<uint8_t, 16> address{};
        ASSERT_EQ(::inet_pton(AF_INET6, text.c_str(), address.data()), 1) << text;
        EXPECT_EQ(local.containsIPv6(address), local.contains(text)) << text;
    }
    std::array<uint8_t, 16> first{};
    ASSERT_EQ(::inet_pton(AF_INET6, "fe80::1", first.data()), 1);
    EXPECT_TRUE(local.containsIPv6(first));
}

// A capture file's addresses are held on its run's thread while the window may refresh the
// list: a refresh that asked the machine before the hold never replaces the held list.
TEST(LocalAddressListTest, AHoldWhileARefreshAsksTheMachineKeepsTheHeldList) {
    std::promise<void> asked;
    std::promise<void> held;
    std::shared_future<void> heldNow = held.get_future().share();
    LocalAddressList local{[&] {
        asked.set_value();
        heldNow.wait_for(std::chrono::seconds(10));
        return std::vector<std::string>{"127.0.0.1", kLocal};
    }};
    std::thread window([&] { local.refresh(); });
    const bool refreshing =
        asked.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    local.hold({"10.9.9.9"});
    held.set_value();
    window.join();
    ASSERT_TRUE(refreshing);
    EXPECT_EQ(local.items(), std::vector<std::string>{"10.9.9.9"});
}

}  // namespace
