// Floods the capture path from two capture threads while the user-interface side clears the
// lists, switches the work mode, changes the filter and takes the store's events. Also built
// with ThreadSanitizer, which must find no race.
#include "support/FrameBuilder.h"
#include "tolvane/harvest/CaptureCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(CaptureStress, CaptureThreadsAndTheUserInterfaceSideShareTheListsSafely) {
    PcapNet unbound;
    CaptureCore core(unbound, [] { return std::vector<std::string>{"192.168.1.10"}; });
    std::atomic<int> extracted{0};
    core.queue.setExtractor([&](const SharedText&, const std::string&, bool) { ++extracted; });
    core.handler.ListMode = true;

    const std::vector<std::vector<uint8_t>> frames = {
        buildFrame(FrameLayout{.payload = "GET /a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n"}),
        buildFrame(FrameLayout{.protocol = 17,
                               .source = "10.0.0.1",
                               .destination = "192.168.1.10",
                               .payload = "udp payload"}),
        buildFrame(FrameLayout{.padTo = 60}),
    };
    constexpr int kFramesPerThread = 200000;
    std::atomic<int> running{2};
    auto capture = [&] {
        for (int i = 0; i < kFramesPerThread; ++i) {
            const auto& frame = frames[static_cast<size_t>(i) % frames.size()];
            core.handler.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()));
        }
        --running;
    };
    std::thread first(capture), second(capture);

    // The user-interface side: what its model would show, rebuilt from the events alone.
    std::vector<RowId> shown;
    auto applyEvents = [&] {
        for (const StoreEvent& event : core.store.takeEvents(CaptureList::All)) {
            switch (event.kind) {
                case StoreEvent::Kind::Append:
                    ASSERT_TRUE(shown.empty() || shown.back() < event.id) << "appends out of order";
                    shown.push_back(event.id);
                    break;
                case StoreEvent::Kind::Remove:
                    shown.erase(std::find(shown.begin(), shown.end(), event.id));
                    break;
                case StoreEvent::Kind::Clear:
                    shown.clear();
                    break;
            }
        }
    };
    for (int round = 0; running > 0 && round < 100000; ++round) {
        applyEvents();
        switch (round % 5) {
            case 0:
                core.store.clear(CaptureList::All);
                break;
            case 1:
                core.handler.ListMode = !core.handler.ListMode;
                break;
            case 2: {
                PacketFilter filter;
                filter.text = round % 2 ? "get" : "";
                filter.host = "media.example";
                core.handler.setFilter(filter);
                break;
            }
            case 3:
                core.handler.clearFilter();
                core.handler.resetRun();
                break;
            default:
                core.queue.clear();
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    first.join();
    second.join();
    applyEvents();

    std::vector<RowId> stored;
    for (const CaptureRow& row : core.store.rows(CaptureList::All)) {
        stored.push_back(row.id);
    }
    EXPECT_EQ(shown, stored) << "the events do not add up to the store's rows";
    EXPECT_EQ(core.queue.size(), 0u);
    EXPECT_FALSE(core.queue.Draining);
    EXPECT_FALSE(core.store.ListBusy);
}

}  // namespace
