#pragma once

#include <atomic>
#include <cstdint>

// What the stream layer counts for the status bar and the benchmarks; written on the thread
// that handles the frames, read from any thread.
struct StreamStats {
    std::atomic<uint64_t> encryptedConnections{0};   // TLS connections whose ClientHello was seen
    std::atomic<uint64_t> connectionsWithoutKey{0};  // of those, the ones no key was found for
    std::atomic<uint64_t> recordsNotAuthentic{0};    // records that failed to authenticate
    std::atomic<uint64_t> trackedConnections{0};     // connections in the table now

    void reset();
};
