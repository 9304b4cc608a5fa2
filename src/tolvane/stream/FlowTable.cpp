#include "FlowTable.h"

#include <iterator>
#include <utility>

FlowTable::FlowTable(ReaderFactory factory, StreamStats& stats, FlowLimits limits)
    : factory_(std::move(factory)), stats_(stats), limits_(limits) {
    index_.reserve(limits_.connections);
}

void FlowTable::segment(const ByteReader& frame, const FrameView& view, uint64_t timeMicros) {
    const std::optional<TcpSegment> tcp = TcpSegment::read(frame, view);
    // A bare acknowledgment changes no stream.
    if (!tcp || (tcp->payload.empty() &&
                 !tcp->has(TcpSegment::kSyn | TcpSegment::kFin | TcpSegment::kRst))) {
        return;
    }
    forgetIdle(timeMicros);
    if (!index_.empty()) {
        bool senderFirst = false;
        const FlowKey key =
            FlowKey::of(frame, view, tcp->sourcePort, tcp->destinationPort, senderFirst);
        ++lookups_;
        const auto found = index_.find(key);
        if (found != index_.end()) {
            const int sender = senderFirst ? 0 : 1;
            if (!reopens(*found->second, sender, *tcp)) {
                track(found->second, sender, *tcp, timeMicros);
                return;
            }
            forget(found->second);
        }
    }
    if (tcp->has(TcpSegment::kSyn)) {
        bool senderFirst = false;
        const FlowKey key =
            FlowKey::of(frame, view, tcp->sourcePort, tcp->destinationPort, senderFirst);
        recentSyns_.remember(key, senderFirst, tcp->sequence, tcp->has(TcpSegment::kAck));
    }
    if (!tcp->payload.empty()) {
        open(frame, view, *tcp, timeMicros);
    }
}

void FlowTable::clear() {
    while (!connections_.empty()) {
        forget(connections_.begin());
    }
}

void FlowTable::open(const ByteReader& frame, const FrameView& view, const TcpSegment& tcp,
                     uint64_t timeMicros) {
    ConnectionChoice choice = factory_(NewConnection{frame, view, tcp});
    if (!choice.reader) {
        return;
    }
    bool senderFirst = false;
    const FlowKey key = FlowKey::of(frame, view, tcp.sourcePort, tcp.destinationPort, senderFirst);
    const RecentSyns::Handshake handshake = recentSyns_.take(key);
    const int sender = senderFirst ? 0 : 1;
    int client = sender;
    if (choice.client == ClientSide::Receiver) {
        client = 1 - sender;
    } else if (choice.client == ClientSide::Opener) {
        client = handshake.opener.value_or(sender);
    }
    if (index_.size() >= limits_.connections && !connections_.empty()) {
        forget(std::prev(connections_.end()));
    }
    const TcpReassembly::Limits held{limits_.heldBytesPerDirection, limits_.heldPiecesPerDirection};
    const auto side = [client](int endpoint) {
        return endpoint == client ? ConnectionReader::Side::Client : ConnectionReader::Side::Server;
    };
    connections_.push_front(Connection{key,
                                       std::move(choice.reader),
                                       {TcpReassembly(side(0), held), TcpReassembly(side(1), held)},
                                       {false, false},
                                       timeMicros});
    Connection& connection = connections_.front();
    for (int endpoint : {0, 1}) {
        if (handshake.synSequence[endpoint]) {
            connection.streams[endpoint].startAfterSyn(*handshake.synSequence[endpoint]);
        }
    }
    index_.emplace(key, connections_.begin());
    stats_.trackedConnections = index_.size();
    track(connections_.begin(), sender, tcp, timeMicros);
}

bool FlowTable::reopens(const Connection& connection, int sender, const TcpSegment& tcp) {
    // A SYN sent again has the first one's sequence number; one without ACK that does not fit
    // the stream opens a new connection on the same ports, the old one having ended unseen.
    return tcp.has(TcpSegment::kSyn) && !tcp.has(TcpSegment::kAck) &&
           !connection.streams[sender].fitsSyn(tcp.sequence);
}

void FlowTable::track(Connections::iterator connection, int sender, const TcpSegment& tcp,
                      uint64_t timeMicros) {
    connection->lastSeen = timeMicros;
    connections_.splice(connections_.begin(), connections_, connection);
    if (tcp.has(TcpSegment::kRst)) {
        forget(connection);
        return;
    }
    uint32_t sequence = tcp.sequence;
    if (tcp.has(TcpSegment::kSyn)) {
        connection->streams[sender].startAfterSyn(tcp.sequence);
        ++sequence;  // the SYN takes a sequence number before the data it may carry
    }
    feed(*connection, sender, sequence, tcp.payload);
    if (tcp.has(TcpSegment::kFin)) {
        connection->finished[sender] = true;
        if (connection->finished[0] && connection->finished[1]) {
            forget(connection);
        }
    }
}

void FlowTable::feed(Connection& connection, int sender, uint32_t sequence,
                     std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    TcpReassembly& stream = connection.streams[sender];
    heldBytes_ -= stream.heldBytes();
    stream.segment(sequence, bytes, *connection.reader);
    // Past the total, the direction that just grew gives up its holes, so the total never
    // stays above its bound.
    while (heldBytes_ + stream.heldBytes() > limits_.heldBytesTotal && stream.heldBytes() > 0) {
        stream.skipHole(*connection.reader);
    }
    heldBytes_ += stream.heldBytes();
}

void FlowTable::forget(Connections::iterator connection) {
    for (TcpReassembly& stream : connection->streams) {
        heldBytes_ -= stream.heldBytes();
        stream.finish(*connection->reader);
    }
    index_.erase(connection->key);
    connections_.erase(connection);
    stats_.trackedConnections = index_.size();
}

void FlowTable::forgetIdle(uint64_t timeMicros) {
    // The least recently used connection is the one silent for longest, so only the end of
    // the list is looked at.
    while (!connections_.empty() &&
           timeMicros > connections_.back().lastSeen + limits_.idleMicros) {
        forget(std::prev(connections_.end()));
    }
}
