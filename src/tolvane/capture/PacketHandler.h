#pragma once

#include "ByteReader.h"
#include "FrameView.h"
#include "LocalAddresses.h"
#include "PacketFilter.h"
#include "PayloadSkew.h"
#include "RequestQueue.h"
#include "common/ThreadTaken.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <sys/time.h>

// Where packet-mode rows go: the end of the capture list.
class PacketRowSink {
  public:
    // One frame's row. The texts are read during the append only: a frame's payload is handed
    // over in place, and the list copies it once into its own store.
    struct FrameRow {
        std::string_view protocol;
        std::string_view direction;
        std::string_view endpoint;  // the remote end, "address:port"
        std::string_view payloadText;
        int64_t length;  // the payload's length, shown in the note column
    };

    virtual ~PacketRowSink() = default;
    virtual void appendPacketRow(const FrameRow& row) = 0;
    // Rows of frames that follow each other, in order.
    virtual void appendPacketRows(std::span<const FrameRow> rows) {
        for (const FrameRow& row : rows) {
            appendPacketRow(row);
        }
    }
};

// The stream layer's view of the frames the address mode reads: every TCP frame of a capture
// run whose link header is decided, before the packet filter, with its capture time. The
// packet mode asks it for the server name of a TLS ClientHello.
class ConnectionFrames {
  public:
    virtual ~ConnectionFrames() = default;
    virtual void frame(const ByteReader& frame, const FrameView& view, uint64_t timeMicros) = 0;
    // Forgets every connection, as a new capture run begins.
    virtual void clear() = 0;
    // The server name a TCP frame holding a TLS ClientHello asks for; "" for any other.
    virtual std::string serverName(const ByteReader& frame, const FrameView& view) const = 0;
};

// A frame's capture time in microseconds, as the capture library stamps it.
inline uint64_t frameTimeMicros(const timeval& stamp) {
    return static_cast<uint64_t>(stamp.tv_sec) * 1'000'000 + static_cast<uint64_t>(stamp.tv_usec);
}

// HandlePacket: reads each frame behind a 14- or 22-byte link header, an IPv4 frame at fixed
// offsets (a 20-byte IPv4 header, a 20-byte TCP or 8-byte UDP header), an IPv6 frame through
// its extension headers, decides its direction from the local addresses, applies the packet filter
// and, by the work mode, queues its TCP payload for the extractor or lists the frame. Runs on the
// capture thread(s); everything it shares with the user-interface thread is atomic or locked.
class PacketHandler {
  public:
    static constexpr size_t kMinAddressModeLength = 64;
    static constexpr size_t kMinQueuedPayloadText = 20;
    static constexpr int kTestPacketThreshold = 10;

    PacketHandler(LocalAddressList& localAddresses, RequestQueue& queue, PacketRowSink& rows);

    // The captured length is taken whole: a frame of 65536 bytes is read to its end.
    void HandlePacket(const uint8_t* frame, uint32_t length, uint64_t timeMicros = 0);

    // Where the packet rows of frames handled on the calling thread go from now on, whatever
    // the handler; nullptr: each handler's own sink. Another thread's rows are not turned
    // aside, so a stopped capture thread that finishes its last frame meanwhile lists it as
    // before.
    static void setThreadRows(PacketRowSink* rows);

    // Set once, before the first capture run.
    void setConnectionFrames(ConnectionFrames* frames) { connectionFrames_ = frames; }

    // A new capture run decides the link header and learns the payload skew anew.
    void resetRun();

    PacketFilter filter() const;
    void setFilter(PacketFilter filter);
    // Everything but the site text returns to neutral.
    void clearFilter();

    std::atomic<bool> ListMode{false};  // set: packet mode
    std::atomic<bool> Testing{false};
    std::atomic<int> TestPacketCount{0};
    std::atomic<bool> PacketsSeen{false};
    std::atomic<bool> LinkUnknown{true};
    std::atomic<int> LinkIndex{2};
    PayloadSkewState skew;

  private:
    size_t decideLinkHeader(const ByteReader& frame);
    void addressMode(const ByteReader& frame, const FrameView& view, const PacketFilter& filter,
                     uint64_t timeMicros);
    void packetMode(const ByteReader& frame, const FrameView& view, const PacketFilter& filter);

    LocalAddressList& localAddresses_;
    RequestQueue& queue_;
    PacketRowSink& rows_;
    ConnectionFrames* connectionFrames_ = nullptr;

    // The filter as the calling thread last took it; taken anew under the lock only after a
    // change, so a frame costs no lock (nor a count of its holders). Valid until the thread's
    // next call.
    const PacketFilter& currentFilter() const;

    ThreadTaken<PacketFilter> filter_;
};
