// Finds listed while the window changes the category view.
#include "common/GbkCodec.h"
#include "tolvane/harvest/AddressLister.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The window changes the view and rebuilds it under the store's lock; finds that wait for
// that lock meanwhile must go to the view the window shows once they are listed.
TEST(AddressLister, FindsWaitingForTheStoreGoToTheViewSetMeanwhile) {
    const std::string audio = gbk::fromUtf8("音频文件");
    const std::string picture = gbk::fromUtf8("图片文件");
    struct Case {
        const char* name;
        std::string viewBefore;
        std::string viewMeanwhile;
        size_t categoryRows;
    };
    const Case cases[] = {
        {"a view opened", "", audio, 1},
        {"switched to a view of another kind", audio, picture, 0},
        {"the view closed", audio, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStore store;
        HarvestSettings settings;
        settings.setCategoryView(c.viewBefore);
        AddressLister lister(store, settings);
        std::thread listing;
        {
            // Held as the window's rebuild holds it; with no row yet the rebuild leaves the
            // view empty, so setting the view is all that the window does meanwhile.
            const CaptureStore::Held held = store.hold();
            listing = std::thread([&lister, &audio] {
                lister.found({audio, "http://h.example/a.mp3", false, false, {}});
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!store.ListBusy && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(store.ListBusy);
            settings.setCategoryView(c.viewMeanwhile);
        }
        listing.join();
        EXPECT_EQ(store.size(CaptureList::All), 1u);
        EXPECT_EQ(store.size(CaptureList::Category), c.categoryRows);
    }
}

}  // namespace
