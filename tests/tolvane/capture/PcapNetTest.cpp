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
                pcap.breakloop);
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
                    !pcap.breakloop);
        EXPECT_FALSE(listAdapters(pcap).has_value());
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
