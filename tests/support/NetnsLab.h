#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

// In a test: a lab must stand (problem is why it could not be made, empty when it stands).
// Under CI=true a test fails when it cannot capture; elsewhere it is skipped.
#define REQUIRE_LAB(problem)                                                                      \
    do {                                                                                          \
        if (!(problem).empty()) {                                                                 \
            if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") { \
                FAIL() << "cannot capture: " << (problem);                                        \
            }                                                                                     \
            GTEST_SKIP() << "cannot capture: " << (problem);                                      \
        }                                                                                         \
    } while (false)

#define REQUIRE_NETNS_LAB() REQUIRE_LAB(NetnsLab::problem())

// A private network for capture tests: the test process moves into a network namespace of
// its own (so the machine's network is never touched), and a veth pair joins it to a second
// namespace, the peer. Here: "tv0" 10.200.0.1/24 and fd00::1/64; in the peer: "tv1"
// 10.200.0.2/24 and fd00::2/64.
class NetnsLab {
  public:
    static constexpr const char* kLocalDevice = "tv0";
    static constexpr const char* kLocalAddress = "10.200.0.1";
    static constexpr const char* kPeerAddress = "10.200.0.2";
    static constexpr const char* kLocalAddress6 = "fd00::1";
    static constexpr const char* kPeerAddress6 = "fd00::2";

    // The main of a test program that needs the lab: the lab is made before any thread
    // starts, the tests run, the lab goes.
    static int runAllTests(int argc, char** argv);
    // The same, with the tests run by runTests (which may set up more, a QApplication say,
    // before it runs them).
    static int runAllTests(int argc, char** argv, const std::function<int()>& runTests);
    // Why the lab could not be made; empty when it stands.
    static const std::string& problem();

    // For setns(): a thread that enters it makes its sockets in the peer namespace.
    static std::string peerNamespacePath();

    // Runs a shell command quietly; true when it succeeded.
    static bool run(const std::string& command);
};
