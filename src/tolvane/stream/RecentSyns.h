#pragma once

#include "FlowKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The SYNs of the latest connection attempts, kept so that a connection tracked from its
// first data knows where each direction's stream starts (a segment that overtook the first
// one is then held, not taken for the start) and who opened it. Remembering one costs a
// write into a ring; only a connection being tracked searches it.
class RecentSyns {
  public:
    // A payload follows its handshake within a round trip or so; this many connection
    // attempts in that time is already a busy machine.
    static constexpr size_t kCapacity = 512;

    struct Handshake {
        // The SYN sequence numbers, by the key's endpoint (first, second).
        std::array<std::optional<uint32_t>, 2> synSequence;
        // The endpoint that sent the SYN without ACK: the client.
        std::optional<int> opener;
    };

    void remember(const FlowKey& key, bool senderFirst, uint32_t sequence, bool withAck);
    // What is known of the connection's handshake; its SYNs are forgotten.
    Handshake take(const FlowKey& key);

  private:
    struct Syn {
        FlowKey key;
        uint32_t sequence = 0;
        bool senderFirst = false;
        bool withAck = false;
        bool used = false;
    };

    std::array<Syn, kCapacity> syns_{};
    size_t next_ = 0;  // the slot the next SYN overwrites, the oldest one
};
