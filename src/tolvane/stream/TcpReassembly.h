#pragma once

#include "ConnectionReader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// One direction of a TCP connection put back in order for its reader. Bytes already handed
// over are dropped (retransmissions, overlaps: the first copy of a byte is the one kept),
// segments ahead of the next expected byte are held until the hole before them fills, and
// sequence numbers are compared in 32-bit serial arithmetic, so the stream runs on across
// their wrap. A hole is given up on when the held bytes pass their bound, or when asked
// (the connection ended, or the table's total is spent): the reader learns of the gap and
// the held bytes after it are handed over.
class TcpReassembly {
  public:
    struct Limits {
        size_t heldBytes;   // bytes held out of order
        size_t heldPieces;  // separate pieces they are held in, each costing a node
    };

    TcpReassembly(ConnectionReader::Side side, Limits limits) : side_(side), limits_(limits) {}

    // The stream starts right after the SYN's sequence number. Without a SYN it starts at the
    // first segment with data; a SYN seen after that changes nothing.
    void startAfterSyn(uint32_t synSequence);
    // Whether a SYN with this sequence number can be this stream's: it has not started yet, or
    // it started right after that SYN.
    bool fitsSyn(uint32_t synSequence) const {
        return !started_ || initialSequence_ == synSequence + 1;
    }
    void segment(uint32_t sequence, std::string_view bytes, ConnectionReader& reader);
    // Gives up on the hole before the first held piece.
    void skipHole(ConnectionReader& reader);
    // The connection ended: every hole left is given up on, so all held bytes are handed over.
    void finish(ConnectionReader& reader);

    size_t heldBytes() const { return heldBytes_; }
    uint64_t deliveredBytes() const { return delivered_; }

  private:
    // The stream offset of a sequence number, read as the nearest one to the next expected
    // byte's (up to 2^31 before or after it).
    int64_t offsetOf(uint32_t sequence) const;
    void hold(uint64_t offset, std::string_view bytes);
    void deliver(std::string_view bytes, ConnectionReader& reader);
    void deliverHeld(ConnectionReader& reader);

    ConnectionReader::Side side_;
    Limits limits_;
    bool started_ = false;
    uint32_t initialSequence_ = 0;          // the sequence number of stream offset 0
    uint64_t delivered_ = 0;                // the stream offset of the next byte to hand over
    std::map<uint64_t, std::string> held_;  // by stream offset; pieces never overlap
    size_t heldBytes_ = 0;
};
