#include "common/GbkCodec.h"
#include "support/NetnsLab.h"
#include "tolvane/capture/CaptureRun.h"
#include "tolvane/capture/PacketHandler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace {

struct Row {
    std::string protocol, direction, payload, length, endpoint;
};

// Rows and queue entries as the capture thread delivers them.
class Collector : public PacketRowSink {
  public:
    void appendPacketRow(const FrameRow& row) override {
        std::lock_guard lock(mutex_);
        rows_.push_back({std::string(row.protocol), std::string(row.direction),
                         std::string(row.payloadText), std::to_string(row.length),
                         std::string(row.endpoint)});
    }
    void addEntry(const std::string& payload, const std::string& endpoint, bool outgoing) {
        std::lock_guard lock(mutex_);
        rows_.push_back({"queue", outgoing ? "1" : "0", payload, "", endpoint});
    }
    std::vector<Row> rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        rows_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Row> rows_;
};

// A TCP server and a UDP socket in the peer namespace: the server answers every request
// with a fixed reply.
class Peer {
  public:
    static constexpr uint16_t kTcpPort = 8080;
    static constexpr uint16_t kUdpPort = 9999;
    static constexpr const char* kReply = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody";

    Peer() {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            int ns = ::open(NetnsLab::peerNamespacePath().c_str(), O_RDONLY | O_CLOEXEC);
            bool ok = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
            if (ns >= 0) {
                ::close(ns);
            }
            listener_ = ok ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
            udp_ = ok ? ::socket(AF_INET, SOCK_DGRAM, 0) : -1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            ::inet_pton(AF_INET, NetnsLab::kPeerAddress, &address.sin_addr);
            address.sin_port = htons(kTcpPort);
            int yes = 1;
            ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ok = ok &&
                 ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 8) == 0;
            address.sin_port = htons(kUdpPort);
            ok = ok && ::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ready.set_value(ok);
            if (!ok) {
                return;
            }
            serve();
        });
        ok_ = started.get();
    }
    ~Peer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        ::close(udp_);
        thread_.join();
    }
    bool ok() const { return ok_; }

  private:
    void serve() {
        for (;;) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char buffer[4096];
            if (::recv(client, buffer, sizeof buffer, 0) > 0) {
                ::send(client, kReply, std::strlen(kReply), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    std::thread thread_;
    int listener_ = -1;
    int udp_ = -1;
    bool ok_ = false;
};

sockaddr_in peerAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, NetnsLab::kPeerAddress, &address.sin_addr);
    address.sin_port = htons(port);
    return address;
}

void sendUdp(const std::string& payload) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = peerAddress(Peer::kUdpPort);
    ::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

std::string tcpRequest(const std::string& request) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = peerAddress(Peer::kTcpPort);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(s);
    return reply;
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class LiveCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_NETNS_LAB();
        ASSERT_TRUE(pcap.bind());
        ASSERT_TRUE(peer.ok());
        queue.setExtractor(
            [this](const SharedText& payload, const std::string& endpoint, bool outgoing) {
                collector.addEntry(*payload, endpoint, outgoing);
            });
    }

    void start() { ASSERT_EQ(run.start(NetnsLab::kLocalDevice), CaptureRun::StartResult::Started); }

    // Sends a marker datagram until the capture sees it: the capture is then surely running.
    void awaitCapture() {
        ASSERT_TRUE(waitFor([&] {
            // Long enough to be queued in the address mode too, which reads UDP as TCP and so
            // starts 12 bytes into the datagram.
            sendUdp("warm-up-marker-000000000000000000000000");
            for (const Row& row : collector.rows()) {
                if (row.payload.find("0000000000000000") != std::string::npos) {
                    return true;
                }
            }
            return false;
        })) << "rows seen: "
            << collector.rows().size() << ", link index " << handler.LinkIndex;
        collector.clear();
    }

    PcapNet pcap;
    Peer peer;
    LocalAddressList local;
    RequestQueue queue;
    Collector collector;
    PacketHandler handler{local, queue, collector};
    CaptureRun run{pcap, handler};
};

const std::string kRequest = "GET /music/a.mp3 HTTP/1.1\r\nHost: 10.200.0.2\r\n\r\n";

TEST_F(LiveCaptureTest, PacketModeListsWhatCrossesTheWire) {
    handler.ListMode = true;
    start();
    awaitCapture();
    EXPECT_FALSE(handler.LinkUnknown);
    EXPECT_EQ(handler.LinkIndex, 0);

    sendUdp("hello-udp");
    EXPECT_EQ(tcpRequest(kRequest), Peer::kReply);
    const std::string out = gbk::fromUtf8("本机→→网络");
    const std::string in = gbk::fromUtf8("网络→→本机");
    // The TCP header is read as 20 bytes, so the options of a longer one lead the payload:
    // a row holds the payload sent at its end, and its length counts the whole.
    auto has = [&](const Row& wanted) {
        for (const Row& row : collector.rows()) {
            if (row.protocol == wanted.protocol && row.direction == wanted.direction &&
                row.payload.ends_with(wanted.payload) &&
                std::stoul(row.length) >= wanted.payload.size() &&
                std::stoul(row.length) <= wanted.payload.size() + 40 &&
                row.endpoint == wanted.endpoint) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor([&] {
        for (const Row& row : collector.rows()) {
            if (row.protocol == "UDP" && row.direction == out && row.payload == "hello-udp" &&
                row.length == "9" && row.endpoint == "10.200.0.2:9999") {
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(waitFor([&] { return has({"TCP", out, kRequest, "", "10.200.0.2:8080"}); }));
    EXPECT_TRUE(waitFor([&] { return has({"TCP", in, Peer::kReply, "", "10.200.0.2:8080"}); }));
    run.stop();
}

TEST_F(LiveCaptureTest, AddressModeQueuesTcpPayloads) {
    handler.ListMode = false;
    start();
    awaitCapture();
    EXPECT_EQ(tcpRequest(kRequest), Peer::kReply);
    auto queued = [&](const std::string& direction, const std::string& payload) {
        for (const Row& row : collector.rows()) {
            if (row.protocol == "queue" && row.direction == direction &&
                row.payload.ends_with(payload) && row.endpoint == "10.200.0.2:8080") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return queued("1", kRequest); }));
    EXPECT_TRUE(waitFor([&] { return queued("0", Peer::kReply); }));
    run.stop();
}

TEST_F(LiveCaptureTest, StopThenStartDecidesAnewAndTheFilterAppliesMidRun) {
    handler.ListMode = true;
    start();
    awaitCapture();
    handler.skew.learn(5, 32);
    run.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    start();
    EXPECT_EQ(handler.skew.PayloadSkew, -1);
    EXPECT_EQ(handler.skew.tcpHeaderLength, PayloadSkewState::kAnyHeader);
    awaitCapture();
    EXPECT_FALSE(handler.LinkUnknown);

    PacketFilter filter;
    filter.text = "NEEDLE";
    handler.setFilter(filter);
    sendUdp("hay only");
    sendUdp("with a needle inside");
    ASSERT_TRUE(waitFor([&] {
        for (const Row& row : collector.rows()) {
            if (row.payload == "with a needle inside") {
                return true;
            }
        }
        return false;
    }));
    for (const Row& row : collector.rows()) {
        EXPECT_NE(row.payload.find("needle"), std::string::npos) << row.payload;
    }
    run.stop();
}

// Capture sockets (and everything else a socket is) open in this process.
int openSockets() {
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        sockets += !error && target.string().starts_with("socket:") ? 1 : 0;
    }
    return sockets;
}

TEST_F(LiveCaptureTest, StartStopCyclesLeaveNoCaptureSocketOpen) {
    const int before = openSockets();
    for (int cycle = 0; cycle < 20; ++cycle) {
        start();
        run.stop();
    }
    // Each run closes its handle once its loop has returned.
    EXPECT_TRUE(waitFor([&] { return openSockets() == before; }))
        << openSockets() - before << " sockets left open";
    start();
    awaitCapture();
    EXPECT_EQ(openSockets(), before + 1);
    run.stop();
    EXPECT_TRUE(waitFor([&] { return openSockets() == before; }));
}

}  // namespace

int main(int argc, char** argv) {
    return NetnsLab::runAllTests(argc, argv);
}
