#include "tolvane/capture/AdapterList.h"
#include "tolvane/capture/PcapNet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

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

TEST(PcapNet, IncompleteOrMissingLibraryLeavesNothingBound) {
    for (const std::string& name :
         {std::string(FAKE_PCAP_DIR) + "/libpcap.so.0.8", std::string("libnosuchpcap.so")}) {
        PcapNet pcap;
        EXPECT_FALSE(pcap.bind({name})) << name;
        EXPECT_FALSE(pcap.bound());
        EXPECT_TRUE(!pcap.findalldevs && !pcap.freealldevs && !pcap.openLive && !pcap.loop &&
                    !pcap.breakloop && !pcap.close);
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
