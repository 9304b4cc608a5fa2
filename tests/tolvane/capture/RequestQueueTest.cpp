#include "tolvane/capture/RequestQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RequestQueue, DrainHandsEntriesOverInOrderAndEmptiesTheQueue) {
    RequestQueue queue;
    std::vector<std::string> seen;
    queue.setExtractor([&](const SharedText& payload, const std::string& endpoint, bool outgoing) {
        seen.push_back((outgoing ? "1" : "0") + endpoint + "|" + *payload);
        if (seen.size() == 1) {
            // An entry that arrives while the drain runs waits for it.
            queue.append(false, "10.0.0.1:80", "second|with a bar");
        }
    });
    queue.append(true, "10.0.0.1:80", "first");
    EXPECT_EQ(seen,
              (std::vector<std::string>{"110.0.0.1:80|first", "010.0.0.1:80|second|with a bar"}));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.Draining);
}

TEST(RequestQueue, AHarvestThatFailsEndsTheDrainSoTheNextRunDrainsAgain) {
    struct Case {
        const char* name;
        bool queuedBehind;  // the failing entry waits behind another, for the drain
    };
    for (const Case& c : {Case{"handled in place", false}, Case{"handled by the drain", true}}) {
        SCOPED_TRACE(c.name);
        RequestQueue queue;
        std::vector<std::string> seen;
        queue.setExtractor([&](const SharedText& payload, const std::string&, bool) {
            seen.push_back(*payload);
            if (*payload == "first") {
                queue.append(true, "10.0.0.1:80", "full");
            } else if (*payload == "full") {
                throw std::length_error("capture text store full");
            }
        });
        EXPECT_THROW(queue.append(true, "10.0.0.1:80", c.queuedBehind ? "first" : "full"),
                     std::length_error);
        EXPECT_FALSE(queue.Draining);
        queue.clear();  // as the next run starts
        queue.append(true, "10.0.0.1:80", "next run");
        EXPECT_EQ(seen.back(), "next run");
    }
}

TEST(RequestQueue, EntryIsHandledOnceEvenWhenQueueWritingStaysSet) {
    RequestQueue queue;
    int calls = 0;
    queue.setExtractor([&](const SharedText&, const std::string&, bool) {
        ++calls;
        queue.QueueWriting = true;  // as if an append never finished
    });
    queue.append(true, "e", "payload");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(queue.size(), 0u);
}

TEST(RequestQueue, AppendsFromTwoThreadsAreAllDrained) {
    RequestQueue queue;
    std::atomic<int> handled{0};
    queue.setExtractor([&](const SharedText&, const std::string&, bool) { ++handled; });
    constexpr int kPerThread = 5000;
    auto feed = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            queue.append(true, "e", "p");
        }
    };
    std::thread a(feed), b(feed);
    a.join();
    b.join();
    EXPECT_EQ(handled, 2 * kPerThread);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.Draining);
}

}  // namespace
