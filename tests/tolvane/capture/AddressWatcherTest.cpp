// The local address list follows the kernel's address reports: addresses added to and removed
// from the lab's adapter appear in and leave the list while the event loop runs, with no
// capture run and no timer refreshing it.
#include "support/NetnsLab.h"
#include "tolvane/capture/AddressWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace {

// Runs the event loop until done() holds or the limit passes.
template <typename Predicate>
bool processEventsUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

class AddressWatcherTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "AddressWatcherTest";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app_.reset(); }

    void SetUp() override { REQUIRE_NETNS_LAB(); }

    static inline std::unique_ptr<QCoreApplication> app_;
};

TEST_F(AddressWatcherTest, AnAddressAddedOrRemovedOnTheAdapterReachesTheListAtOnce) {
    struct Case {
        const char* name;
        const char* added;  // as "ip addr" takes it; IPv6 without duplicate detection
        const char* listed;
    };
    const Case cases[] = {
        {"unique-local IPv6", "fd00:77::1/64 nodad", "fd00:77::1"},
        {"global IPv6, written short", "2001:db8:0:0:0:0:0:77/64 nodad", "2001:db8::77"},
        {"link-local IPv6, without its zone", "fe80::77/64 nodad", "fe80::77"},
        {"IPv4", "10.201.0.1/24", "10.201.0.1"},
    };
    LocalAddressList list;
    list.refresh();
    AddressWatcher watcher(list);
    ASSERT_TRUE(watcher.watching());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(list.contains(c.listed));
        const std::string device = std::string(" dev ") + NetnsLab::kLocalDevice;
        const std::string address = std::string(c.added).substr(0, std::string(c.added).find(' '));
        ASSERT_TRUE(NetnsLab::run("ip addr add " + std::string(c.added) + device));
        EXPECT_TRUE(processEventsUntil([&] { return list.contains(c.listed); }));
        EXPECT_TRUE(list.contains(NetnsLab::kLocalAddress));  // the others stay

        ASSERT_TRUE(NetnsLab::run("ip addr del " + address + device));
        EXPECT_TRUE(processEventsUntil([&] { return !list.contains(c.listed); }));
    }
}

}  // namespace

int main(int argc, char** argv) {
    return NetnsLab::runAllTests(argc, argv);
}
