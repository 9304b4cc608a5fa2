// Floods the capture path from two capture threads while the user-interface side clears the
// lists, switches the work mode, changes the filter and takes the store's events. Also built
// with ThreadSanitizer, which must find no race.
#include "common/GbkCodec.h"
#include "support/FrameBuilder.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/ListCommands.h"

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
                case StoreEvent::Kind::Change:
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

// What a list's view would show, rebuilt from that list's events alone.
class ShownRows {
  public:
    ShownRows(CaptureStore& store, CaptureList list) : store_(store), list_(list) {}

    void apply() {
        for (const StoreEvent& event : store_.takeEvents(list_)) {
            if (event.kind == StoreEvent::Kind::Append) {
                ASSERT_TRUE(ids.empty() || ids.back() < event.id) << "appends out of order";
                ids.push_back(event.id);
                ++appended;
            } else if (event.kind == StoreEvent::Kind::Remove) {
                ids.erase(std::find(ids.begin(), ids.end(), event.id));
            } else if (event.kind == StoreEvent::Kind::Clear) {
                ids.clear();
            }
        }
    }
    std::vector<RowId> stored() const {
        std::vector<RowId> rows;
        store_.forEachRow(list_, [&](const CaptureRowView& row) { rows.push_back(row.id); });
        return rows;
    }

    std::vector<RowId> ids;
    size_t appended = 0;

  private:
    CaptureStore& store_;
    CaptureList list_;
};

TEST(CaptureStress, ClearListRacesTheExtractorAddingRowsToBothLists) {
    PcapNet unbound;
    CaptureCore core(unbound, [] { return std::vector<std::string>{"192.168.1.10"}; });
    Catalogue catalogue = Catalogue::builtIn();
    catalogue.categories[1].extensions = Catalogue::readCategoryValue("1.mp3|");
    core.catalogue.set(catalogue);
    const std::string audio = gbk::fromUtf8("音频文件");
    core.harvest.setCategoryView(audio);
    ListCommands commands(core.store);

    constexpr int kAddressesPerThread = 20000;
    constexpr int kRacingRounds = 30;
    std::atomic<int> running{2};
    std::atomic<int> rounds{0};
    // The capture goes on until the clears have raced it a while, however fast it runs.
    auto capture = [&](int thread) {
        for (int i = 0;
             i < kAddressesPerThread || (rounds < kRacingRounds && i < 50 * kAddressesPerThread);
             ++i) {
            const std::string request = "GET /" + std::to_string(thread) + "/" + std::to_string(i) +
                                        ".mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";
            core.extractor.Searchs(makeSharedText(request), "10.0.0.1:80", true);
        }
        --running;
    };
    std::thread first(capture, 1), second(capture, 2);

    ShownRows all(core.store, CaptureList::All);
    ShownRows category(core.store, CaptureList::Category);
    int clears = 0;
    for (int round = 0; running > 0 && round < 100000; ++round, ++rounds) {
        all.apply();
        category.apply();
        if (round % 3 == 0) {
            commands.clearBoth();
            ++clears;
        } else if (round % 3 == 1) {
            core.store.rebuildCategory(gbk::fromUtf8("频"));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    first.join();
    second.join();
    all.apply();
    category.apply();

    EXPECT_GT(clears, 1);
    EXPECT_GT(all.appended, 0u);
    EXPECT_GT(category.appended, 0u);
    EXPECT_EQ(all.ids, all.stored()) << "the whole list's events do not add up";
    EXPECT_EQ(category.ids, category.stored()) << "the view's events do not add up";
    EXPECT_FALSE(core.store.ListBusy);
}

}  // namespace
