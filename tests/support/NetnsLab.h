#pragma once

#include <string>

// A private network for capture tests: the test process moves into a network namespace of
// its own (so the machine's network is never touched), and a veth pair joins it to a second
// namespace, the peer. Here: "tv0" 10.200.0.1/24; in the peer: "tv1" 10.200.0.2/24.
class NetnsLab {
  public:
    static constexpr const char* kLocalDevice = "tv0";
    static constexpr const char* kLocalAddress = "10.200.0.1";
    static constexpr const char* kPeerAddress = "10.200.0.2";

    // Must run before the process starts any thread. Empty on success, else why it failed.
    static std::string setUp();
    static void tearDown();

    // For setns(): a thread that enters it makes its sockets in the peer namespace.
    static std::string peerNamespacePath();
};
