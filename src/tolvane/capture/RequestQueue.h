#pragma once

#include "LvData.h"
#include "QueuedPayload.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// PacketQueue: one entry per accepted TCP payload (direction, endpoint, payload text). The
// packet handler appends; CheckDATA drains it from the head and hands each entry to the
// extractor.
class RequestQueue {
  public:
    struct Entry {
        uint64_t sequence;
        bool outgoing;
        std::string endpoint;
        SharedText payload;
        int tcpHeaderLength;
    };
    using Extractor = std::function<void(const QueuedPayload& payload, const std::string& endpoint,
                                         bool outgoing)>;

    // Polls of QueueWriting before the handled head entry is removed.
    static constexpr int kWritingPolls = 1999;

    // Set once, before the first capture run.
    void setExtractor(Extractor extractor) { extractor_ = std::move(extractor); }

    // Appends one entry, then drains the queue unless a drain is already running. When nothing
    // waits and no drain runs, the entry is handled at once and its payload read in place:
    // the text is copied only if a row keeps it.
    void append(bool outgoing, const std::string& endpoint, std::string_view payloadText,
                int tcpHeaderLength = PayloadSkewState::kAnyHeader);
    void clear();
    size_t size() const;

    void CheckDATA();

    std::atomic<bool> QueueWriting{false};
    std::atomic<bool> Draining{false};

  private:
    bool head(Entry& entry) const;
    void removeHead(uint64_t sequence);

    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    // entries_.size(), changed under the lock and read without it: a payload handled in place
    // looks at the queue without taking the lock.
    std::atomic<size_t> count_{0};
    uint64_t nextSequence_ = 0;
    Extractor extractor_;
};
