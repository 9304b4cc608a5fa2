#include "common/ThreadTaken.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

// Two values of one type, read in turn by one thread, each give their own; a value set on one
// thread is what another thread's next read gives, and the reference that thread held before
// stays readable until it reads again.
TEST(ThreadTaken, EachValueIsReadAsItWasLastSet) {
    ThreadTaken<std::string> first(std::make_shared<const std::string>("first"));
    ThreadTaken<std::string> second(std::make_shared<const std::string>("second"));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(first.taken(), "first");
        EXPECT_EQ(second.taken(), "second");
    }

    const std::string& before = first.taken();
    std::thread([&first] { first.set(std::make_shared<const std::string>("changed")); }).join();
    EXPECT_EQ(before, "first");
    EXPECT_EQ(first.taken(), "changed");
    EXPECT_EQ(*first.get(), "changed");
    EXPECT_EQ(second.taken(), "second");

    std::string seenElsewhere;
    std::thread([&] { seenElsewhere = first.taken(); }).join();
    EXPECT_EQ(seenElsewhere, "changed");
}
