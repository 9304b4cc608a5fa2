#include "RecordingReader.h"
#include "support/FrameBuilder.h"
#include "tolvane/stream/FlowTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint8_t kSyn = TcpSegment::kSyn;
constexpr uint8_t kSynAck = TcpSegment::kSyn | TcpSegment::kAck;
constexpr uint8_t kData = 0x18;  // PSH+ACK
constexpr uint8_t kFin = TcpSegment::kFin | TcpSegment::kAck;
constexpr uint8_t kRst = TcpSegment::kRst;
constexpr uint8_t kAck = TcpSegment::kAck;
constexpr uint64_t kSecond = 1'000'000;

// A frame of the connection between 192.168.1.10:40000 (or fd00::a) and 10.0.0.1:80 (or
// fd00::1); toServer says which way it goes.
struct Frame {
    bool toServer;
    uint32_t sequence;
    uint8_t flags;
    std::string payload;
    uint64_t time = 0;
    size_t padTo = 0;
};

FrameLayout layoutOf(const Frame& frame, bool ipv6, uint16_t clientPort = 40000) {
    FrameLayout layout;
    std::string client = ipv6 ? "fd00::a" : "192.168.1.10";
    std::string server = ipv6 ? "fd00::1" : "10.0.0.1";
    layout.source = frame.toServer ? client : server;
    layout.destination = frame.toServer ? server : client;
    layout.sourcePort = frame.toServer ? clientPort : 80;
    layout.destinationPort = frame.toServer ? 80 : clientPort;
    layout.sequence = frame.sequence;
    layout.tcpFlags = frame.flags;
    layout.payload = frame.payload;
    layout.padTo = frame.padTo;
    return layout;
}

void give(FlowTable& table, const FrameLayout& layout, uint64_t time) {
    const std::vector<uint8_t> bytes = buildFrame(layout);
    const ByteReader frame(bytes.data(), bytes.size());
    table.segment(frame, decodeFrame(frame, 14), time);
}

// A table whose factory tracks every connection (or none), each reader logging into logs.
struct Tracking {
    ClientSide client = ClientSide::Opener;
    bool interested = true;
    FlowLimits limits;
    StreamStats stats;
    std::vector<std::shared_ptr<ReaderLog>> logs;
    std::vector<std::string> senders;  // "address port" of each new connection's first sender
    FlowTable table{
        [this](const NewConnection& connection) {
            senders.push_back(connection.senderAddress() + " " +
                              std::to_string(connection.senderPort()));
            if (!interested) {
                return ConnectionChoice{};
            }
            logs.push_back(std::make_shared<ReaderLog>());
            return ConnectionChoice{std::make_unique<RecordingReader>(logs.back()), client};
        },
        stats, limits};

    explicit Tracking(FlowLimits tableLimits = {}, ClientSide side = ClientSide::Opener)
        : client(side), limits(tableLimits) {}
};

TEST(FlowTable, HandsEachDirectionToItsSide) {
    struct Case {
        const char* name;
        bool ipv6;
        ClientSide choice;
        std::vector<Frame> frames;
        std::string client;
        std::string server;
        std::string firstSender;
    };
    const std::vector<Case> cases = {
        {"handshake seen: the opener is the client",
         false,
         ClientSide::Opener,
         {{true, 1000, kSyn, ""},
          {false, 5000, kSynAck, ""},
          {false, 5001, kData, "hello"},
          {true, 1001, kData, "GET"}},
         "GET",
         "hello",
         "10.0.0.1 80"},
        {"no handshake: the first sender is the client",
         false,
         ClientSide::Opener,
         {{false, 5001, kData, "hello"}, {true, 1001, kData, "GET"}},
         "hello",
         "GET",
         "10.0.0.1 80"},
        {"the factory names the receiver the client",
         false,
         ClientSide::Receiver,
         {{false, 5001, kData, "hello"}, {true, 1001, kData, "GET"}},
         "GET",
         "hello",
         "10.0.0.1 80"},
        {"the factory names the sender the client over the handshake",
         false,
         ClientSide::Sender,
         {{true, 1000, kSyn, ""}, {false, 5001, kData, "hello"}, {true, 1001, kData, "GET"}},
         "hello",
         "GET",
         "10.0.0.1 80"},
        {"a segment that overtook the first one is held when the SYN was seen",
         false,
         ClientSide::Opener,
         {{true, 1000, kSyn, ""}, {true, 1004, kData, "defg"}, {true, 1001, kData, "abc"}},
         "abcdefg",
         "",
         "192.168.1.10 40000"},
        {"data on the SYN",
         false,
         ClientSide::Opener,
         {{true, 1000, kSyn, "abc"}, {true, 1004, kData, "d"}},
         "abcd",
         "",
         "192.168.1.10 40000"},
        {"the padding of a short Ethernet frame is not data",
         false,
         ClientSide::Opener,
         {{true, 1001, kData, "ab", 0, 60}, {true, 1003, kData, "cd", 0, 60}},
         "abcd",
         "",
         "192.168.1.10 40000"},
        {"a bare acknowledgment opens nothing",
         false,
         ClientSide::Opener,
         {{false, 5001, kAck, ""}, {true, 1001, kData, "GET"}, {false, 5001, kData, "hi"}},
         "GET",
         "hi",
         "192.168.1.10 40000"},
        {"IPv6",
         true,
         ClientSide::Opener,
         {{true, 1000, kSyn, ""},
          {false, 0xFFFFFFFF, kSynAck, ""},
          {true, 1001, kData, "GET"},
          {false, 3, kData, "lo"},
          {false, 0, kData, "hel"}},
         "GET",
         "hello",
         "fd00::a 40000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracking tracking({}, c.choice);
        for (const Frame& frame : c.frames) {
            give(tracking.table, layoutOf(frame, c.ipv6), frame.time);
        }
        ASSERT_EQ(tracking.logs.size(), 1u);
        EXPECT_EQ(tracking.logs[0]->client, c.client);
        EXPECT_EQ(tracking.logs[0]->server, c.server);
        ASSERT_EQ(tracking.senders.size(), 1u);
        EXPECT_EQ(tracking.senders[0], c.firstSender);
        EXPECT_EQ(tracking.table.size(), 1u);
        EXPECT_EQ(tracking.stats.trackedConnections, 1u);
    }
}

TEST(FlowTable, ForgetsAConnectionThatEnded) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        bool forgotten;
        std::string client;
        std::string server;
    };
    const std::vector<Case> cases = {
        {"FIN from both sides",
         {{true, 1001, kData, "GET"}, {false, 5001, kFin, "ok"}, {true, 1004, kFin, ""}},
         true,
         "GET",
         "ok"},
        {"FIN from one side only",
         {{true, 1001, kData, "GET"}, {true, 1004, kFin, ""}},
         false,
         "GET",
         ""},
        {"FIN from both sides gives up the holes left",
         {{true, 1001, kData, "GET"},
          {true, 1006, kData, "xy"},
          {false, 5001, kFin, ""},
          {true, 1008, kFin, ""}},
         true,
         "GET~xy",
         ""},
        {"RST",
         {{true, 1001, kData, "GET"}, {true, 1010, kData, "late"}, {false, 5001, kRst, ""}},
         true,
         "GET~late",
         ""},
        {"a new connection on the same ports",
         {{true, 1001, kData, "GET"}, {true, 9000, kSyn, ""}},
         true,
         "GET",
         ""},
        {"a SYN sent again before data",
         {{true, 1000, kSyn, ""}, {true, 1000, kSyn, "GET"}, {true, 1000, kSyn, ""}},
         false,
         "GET",
         ""},
        {"the idle sweep",
         {{true, 1001, kData, "GET", 0},
          {true, 1004, kData, "x", 300 * kSecond},
          {true, 1005, kAck | TcpSegment::kFin, "", 600 * kSecond + 1}},
         true,
         "GETx",
         ""},
        {"silent for exactly the idle time is not idle",
         {{true, 1001, kData, "GET", 0}, {true, 1004, kData, "x", 300 * kSecond}},
         false,
         "GETx",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracking tracking;
        for (const Frame& frame : c.frames) {
            give(tracking.table, layoutOf(frame, false), frame.time);
        }
        ASSERT_EQ(tracking.logs.size(), 1u);
        EXPECT_EQ(tracking.logs[0]->gone, c.forgotten);
        EXPECT_EQ(tracking.table.size(), c.forgotten ? 0u : 1u);
        EXPECT_EQ(tracking.stats.trackedConnections, tracking.table.size());
        EXPECT_EQ(tracking.logs[0]->client, c.client);
        EXPECT_EQ(tracking.logs[0]->server, c.server);
        EXPECT_EQ(tracking.table.heldBytes(), 0u);
    }
}

TEST(FlowTable, AnIdleConnectionGoesWhenAnotherOneSends) {
    Tracking tracking;
    give(tracking.table, layoutOf({true, 1, kData, "a"}, false, 40001), 0);
    give(tracking.table, layoutOf({true, 1, kData, "b"}, false, 40002), 200 * kSecond);
    give(tracking.table, layoutOf({true, 2, kData, "c"}, false, 40002), 301 * kSecond);
    ASSERT_EQ(tracking.logs.size(), 2u);
    EXPECT_TRUE(tracking.logs[0]->gone);
    EXPECT_FALSE(tracking.logs[1]->gone);
    EXPECT_EQ(tracking.table.size(), 1u);
}

TEST(FlowTable, ANewConnectionPastTheBoundEvictsTheLeastRecentlyUsed) {
    struct Case {
        const char* name;
        std::vector<uint16_t> clientPorts;  // each sends one segment, in this order
        std::vector<bool> gone;             // by connection, in the order they were opened
    };
    const std::vector<Case> cases = {
        {"the oldest goes", {40001, 40002, 40003}, {true, false, false}},
        {"a connection used again stays", {40001, 40002, 40001, 40003}, {false, true, false}},
        {"one after another", {40001, 40002, 40003, 40004}, {true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowLimits limits;
        limits.connections = 2;
        Tracking tracking(limits);
        uint32_t sequence = 1;
        for (uint16_t port : c.clientPorts) {
            give(tracking.table, layoutOf({true, sequence++, kData, "x"}, false, port), 0);
        }
        ASSERT_EQ(tracking.logs.size(), c.gone.size());
        for (size_t i = 0; i < c.gone.size(); ++i) {
            EXPECT_EQ(tracking.logs[i]->gone, c.gone[i]) << i;
        }
        EXPECT_EQ(tracking.table.size(), 2u);
        EXPECT_EQ(tracking.stats.trackedConnections, 2u);
    }
}

TEST(FlowTable, BoundsTheBytesHeldOverAllConnections) {
    FlowLimits limits;
    limits.heldBytesTotal = 10;
    Tracking tracking(limits);
    // Each connection starts and then holds bytes behind a hole.
    give(tracking.table, layoutOf({true, 1, kData, "a"}, false, 40001), 0);
    give(tracking.table, layoutOf({true, 3, kData, "cdefgh"}, false, 40001), 0);
    give(tracking.table, layoutOf({true, 1, kData, "a"}, false, 40002), 0);
    give(tracking.table, layoutOf({true, 3, kData, "cde"}, false, 40002), 0);
    EXPECT_EQ(tracking.table.heldBytes(), 9u);
    // Past the total: the connection that grew gives up holes until the total is met.
    give(tracking.table, layoutOf({true, 7, kData, "gh"}, false, 40002), 0);
    EXPECT_EQ(tracking.logs[0]->client, "a");
    EXPECT_EQ(tracking.logs[1]->client, "a~cde");
    EXPECT_EQ(tracking.table.heldBytes(), 8u);
    tracking.table.clear();
    EXPECT_EQ(tracking.logs[0]->client, "a~cdefgh");
    EXPECT_EQ(tracking.logs[1]->client, "a~cde~gh");
    EXPECT_EQ(tracking.table.heldBytes(), 0u);
    EXPECT_EQ(tracking.stats.trackedConnections, 0u);
}

TEST(FlowTable, AFrameOfAConnectionNotTrackedCostsOneLookUpAtMost) {
    struct Case {
        const char* name;
        bool oneTracked;  // a connection on another port is tracked first
        Frame frame;
        uint64_t lookups;
        size_t factoryCalls;
    };
    const std::vector<Case> cases = {
        {"empty table, data", false, {true, 1, kData, "GET"}, 0, 1},
        {"empty table, SYN", false, {true, 1, kSyn, ""}, 0, 0},
        {"empty table, bare ACK", false, {true, 1, kAck, ""}, 0, 0},
        {"one tracked, data", true, {true, 1, kData, "GET"}, 1, 1},
        {"one tracked, FIN", true, {true, 1, kFin, ""}, 1, 0},
        {"one tracked, bare ACK", true, {true, 1, kAck, ""}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracking tracking;
        if (c.oneTracked) {
            give(tracking.table, layoutOf({true, 1, kData, "x"}, false, 50000), 0);
        }
        tracking.interested = false;
        const uint64_t lookupsBefore = tracking.table.lookups();
        const size_t callsBefore = tracking.senders.size();
        give(tracking.table, layoutOf(c.frame, false), 0);
        EXPECT_EQ(tracking.table.lookups() - lookupsBefore, c.lookups);
        EXPECT_EQ(tracking.senders.size() - callsBefore, c.factoryCalls);
        EXPECT_EQ(tracking.table.size(), c.oneTracked ? 1u : 0u);
    }
}

}  // namespace
