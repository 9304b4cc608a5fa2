#pragma once

#include "ConnectionReader.h"
#include "FlowKey.h"
#include "NewConnection.h"
#include "RecentSyns.h"
#include "StreamStats.h"
#include "TcpReassembly.h"
#include "TcpSegment.h"
#include "tolvane/capture/ByteReader.h"
#include "tolvane/capture/FrameView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

struct FlowLimits {
    // A browser keeps a few hundred connections open at most, and only the ones a reader
    // asked for are tracked; this leaves room for a busy machine or a capture of many hosts.
    size_t connections = 4096;
    // A hole is filled by a retransmission about one round trip later; a fast download has
    // about a megabyte in flight in that time.
    size_t heldBytesPerDirection = 1 << 20;
    // A megabyte of full-size segments is some 700 pieces; tiny pieces must not cost more
    // memory in nodes than the bytes they hold.
    size_t heldPiecesPerDirection = 1024;
    // What the capture thread holds out of order over all connections.
    size_t heldBytesTotal = 32 << 20;
    // Browsers keep an idle connection for reuse for a few minutes; one silent for longer
    // most likely ended without a FIN or RST that reached the capture.
    uint64_t idleMicros = 300'000'000;
};

// Who is the client of a new connection: the side that sent the first payload (a TLS
// ClientHello, an HTTP request), the other side (the first payload seen is an answer), or
// the side that sent the SYN without ACK, when the handshake was seen (else the sender).
enum class ClientSide { Sender, Receiver, Opener };

// A factory's answer about a new connection: no reader means it is of no interest.
struct ConnectionChoice {
    std::unique_ptr<ConnectionReader> reader;
    ClientSide client = ClientSide::Opener;
};

// The TCP connections a reader asked for, each direction reassembled into its reader, on the
// thread that handles the frames. A frame of a connection not tracked costs one hash look-up,
// none while the table is empty; a segment with data of such a connection goes to the
// factory, which decides from it whether the connection is tracked. A connection is
// forgotten after an RST, after FINs from both sides, after idleMicros of capture time
// without a segment, when a new connection opens on the same ports, or when a new one needs
// its room (the least recently used goes).
// Forgetting gives up the holes left, so the reader gets every held byte first.
class FlowTable {
  public:
    using ReaderFactory = std::function<ConnectionChoice(const NewConnection&)>;

    FlowTable(ReaderFactory factory, StreamStats& stats, FlowLimits limits = {});

    // timeMicros is the frame's capture time, so a capture file replays as it was captured.
    void segment(const ByteReader& frame, const FrameView& view, uint64_t timeMicros);
    // Forgets every connection, as the capture run ends.
    void clear();

    size_t size() const { return index_.size(); }
    size_t heldBytes() const { return heldBytes_; }
    // How many times a frame was looked up in the table.
    uint64_t lookups() const { return lookups_; }

  private:
    struct Connection {
        FlowKey key;
        std::unique_ptr<ConnectionReader> reader;
        // The two directions by the key's endpoint (first, second), as each one sends.
        std::array<TcpReassembly, 2> streams;
        std::array<bool, 2> finished{false, false};
        uint64_t lastSeen = 0;
    };
    using Connections = std::list<Connection>;  // the most recently used first

    void open(const ByteReader& frame, const FrameView& view, const TcpSegment& tcp,
              uint64_t timeMicros);
    static bool reopens(const Connection& connection, int sender, const TcpSegment& tcp);
    void track(Connections::iterator connection, int sender, const TcpSegment& tcp,
               uint64_t timeMicros);
    void feed(Connection& connection, int sender, uint32_t sequence, std::string_view bytes);
    void forget(Connections::iterator connection);
    void forgetIdle(uint64_t timeMicros);

    ReaderFactory factory_;
    StreamStats& stats_;
    FlowLimits limits_;
    Connections connections_;
    std::unordered_map<FlowKey, Connections::iterator, FlowKeyHash> index_;
    RecentSyns recentSyns_;
    size_t heldBytes_ = 0;
    uint64_t lookups_ = 0;
};
