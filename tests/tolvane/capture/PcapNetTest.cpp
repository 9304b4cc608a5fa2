#include "tolvane/capture/AdapterList.h"
#include "tolvane/capture/PcapNet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

TEST(PcapNet, BindsTheSystemLibraryAndListsLoopback) {
    PcapNet pcap;
    ASSERT_TRUE(pcap.bind());
    EXPECT_TRUE(pcap.findalldevs && pcap.freealldevs && pcap.openLive && pcap.loop &&
                pcap.breakloop && pcap.close);
    auto adapters = listAdapters(pcap);
    ASSERT_TRUE(adapters.has_value());
    EXPECT_TRUE(std::any_of(adapters->begin(), adapters->end(),
                            [](const Adapter& a) { return a.name == "lo"; }));
    for (const Adapter& adapter : *adapters) {
        EXPECT_FALSE(adapter.description.empty()) << adapter.name;
    }
}

// What the capture library was asked for, through the bound entry point.
int askedBufferBytes = -1;
PcapNet::SetOption realSetBufferSize = nullptr;
int recordBufferSize(pcap_t* handle, int bytes) {
    askedBufferBytes = bytes;
    return realSetBufferSize(handle, bytes);
}

// One datagram to a port on loopback where nothing listens.
void sendToLoopback(std::string_view payload) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    ::close(s);
}

TEST(PcapNet, OpensLoopbackWithTheKernelBufferAskedFor) {
    PcapNet pcap;
    ASSERT_TRUE(pcap.bind());
    ASSERT_TRUE(pcap.opensInSteps());
    realSetBufferSize = pcap.setBufferSize;
    pcap.setBufferSize = recordBufferSize;
    char error[PCAP_ERRBUF_SIZE + 1] = {};
    pcap_t* handle = pcap.open("lo", {65536, false, 1000, 8 * 1024 * 1024}, error);
    if (handle == nullptr) {
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
            FAIL() << "cannot capture on loopback: " << error;
        }
        GTEST_SKIP() << "cannot capture on loopback: " << error;
    }
    EXPECT_EQ(askedBufferBytes, 8 * 1024 * 1024);

    // The handle captures: a marked datagram is sent until it is seen, for at most a while.
    static constexpr std::string_view kMark = "kernel buffer mark";
    std::atomic<bool> seen{false};
    std::thread sender([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            sendToLoopback(kMark);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        pcap.breakloop(handle);
    });
    pcap.loop(
        handle, 0,
        [](u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
            const std::string_view frame(reinterpret_cast<const char*>(bytes), header->caplen);
            if (frame.find(kMark) != std::string_view::npos) {
                *reinterpret_cast<std::atomic<bool>*>(user) = true;
            }
        },
        reinterpret_cast<u_char*>(&seen));
    sender.join();
    pcap.close(handle);
    EXPECT_TRUE(seen);
}

TEST(PcapNet, IncompleteOrMissingLibraryLeavesNothingBound) {
    for (const std::string& name :
         {std::string(FAKE_PCAP_DIR) + "/libpcap.so.0.8", std::string("libnosuchpcap.so")}) {
        PcapNet pcap;
        EXPECT_FALSE(pcap.bind({name})) << name;
        EXPECT_FALSE(pcap.bound());
        EXPECT_TRUE(!pcap.findalldevs && !pcap.freealldevs && !pcap.openLive && !pcap.loop &&
                    !pcap.breakloop && !pcap.close);
        EXPECT_FALSE(pcap.opensInSteps());
        EXPECT_FALSE(listAdapters(pcap).has_value());
    }
}

TEST(PcapNet, AdapterListLeavesOutDevicesWithoutAnEthernetHeader) {
    PcapNet pcap;
    ASSERT_TRUE(pcap.bind());
    pcap_if_t* devices = nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    ASSERT_EQ(pcap.findalldevs(&devices, error), 0);
    bool anyOffered = false;
    for (pcap_if_t* device = devices; device != nullptr; device = device->next) {
        anyOffered = anyOffered || std::string(device->name) == "any";
    }
    pcap.freealldevs(devices);
    ASSERT_TRUE(anyOffered) << "the library offers its \"any\" device";

    const auto adapters = listAdapters(pcap);
    ASSERT_TRUE(adapters.has_value());
    for (const Adapter& adapter : *adapters) {
        EXPECT_NE(adapter.name, "any");
        EXPECT_NE(adapter.name, "nflog");
        EXPECT_NE(adapter.name, "nfqueue");
    }
    EXPECT_EQ(interfaceHardwareType("lo"), 772);
    EXPECT_EQ(interfaceHardwareType("any"), std::nullopt);
    EXPECT_EQ(interfaceHardwareType("../lo"), std::nullopt);
}

TEST(PcapNet, EthernetFramesByLibraryFlagsAndHardwareType) {
    constexpr bpf_u_int32 up = PCAP_IF_UP | PCAP_IF_RUNNING;
    constexpr bpf_u_int32 noStatus = PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE;
    struct Case {
        const char* name;
        bpf_u_int32 flags;
        std::optional<int> hardwareType;
        bool listed;
    };
    const Case cases[] = {
        {"Ethernet card", up | PCAP_IF_CONNECTION_STATUS_CONNECTED, 1, true},
        {"unplugged Ethernet card", PCAP_IF_CONNECTION_STATUS_DISCONNECTED, 1, true},
        {"wireless card, managed", up | PCAP_IF_WIRELESS, 1, true},
        {"loopback", up | PCAP_IF_LOOPBACK | noStatus, 772, true},
        {"any (cooked header)", up | noStatus, std::nullopt, false},
        {"nflog, nfqueue, dbus, usbmon", noStatus, std::nullopt, false},
        {"tun device (bare IP)", up, 65534, false},
        {"PPP link", up, 512, false},
        {"wireless card, monitor mode", up | PCAP_IF_WIRELESS, 803, false},
        {"device unknown to the system, with a status", 0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(carriesEthernetFrames(c.flags, c.hardwareType), c.listed) << c.name;
    }
}

// Run by the next test in a child process whose library search path finds the incomplete
// library first.
TEST(PcapNet, DISABLED_DefaultNamesFindTheLibraryOnTheSearchPath) {
    PcapNet pcap;
    EXPECT_FALSE(pcap.bind());
}

TEST(PcapNet, LibraryFirstOnTheSearchPathIsTheOneBound) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(FAKE_PCAP_DIR));
    child.setProcessEnvironment(environment);
    child.start(QString::fromLocal8Bit(::testing::internal::GetArgvs().front().c_str()),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral(
                     "--gtest_filter=PcapNet.DISABLED_DefaultNamesFindTheLibraryOnTheSearchPath")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace
