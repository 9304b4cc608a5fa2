#include "RequestQueue.h"

#include <exception>

namespace {

// Held by the thread that drains: a harvest that fails midway ends the drain, so the queue is
// drained again by the next run rather than waiting for a drain that never comes back.
class DrainHold {
  public:
    explicit DrainHold(std::atomic<bool>& draining) : draining_(draining) {}
    ~DrainHold() {
        if (std::uncaught_exceptions() > unwinding_) {
            draining_ = false;
        }
    }
    DrainHold(const DrainHold&) = delete;
    DrainHold& operator=(const DrainHold&) = delete;

  private:
    std::atomic<bool>& draining_;
    const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace

void RequestQueue::append(bool outgoing, const std::string& endpoint, std::string_view payloadText,
                          int tcpHeaderLength) {
    bool idle = false;
    const bool draining = Draining.compare_exchange_strong(idle, true);
    if (draining && size() == 0 && extractor_) {
        // The entry would be the head at once: it is handled in place.
        const DrainHold hold(Draining);
        extractor_(QueuedPayload(payloadText, tcpHeaderLength), endpoint, outgoing);
    } else {
        QueueWriting = true;
        {
            std::lock_guard lock(mutex_);
            entries_.push_back({nextSequence_++, outgoing, endpoint,
                                makeSharedText(std::string(payloadText)), tcpHeaderLength});
            count_ = entries_.size();
        }
        QueueWriting = false;
    }
    if (draining) {
        CheckDATA();
    }
    // A drain that ended between our append and our look at Draining would leave the entry
    // behind; so whoever finds the queue non-empty with no drain running takes over.
    idle = false;
    while (size() != 0 && Draining.compare_exchange_strong(idle, true)) {
        CheckDATA();
        idle = false;
    }
}

void RequestQueue::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    count_ = 0;
}

size_t RequestQueue::size() const {
    return count_;
}

bool RequestQueue::head(Entry& entry) const {
    if (count_ == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        return false;
    }
    entry = entries_.front();
    return true;
}

void RequestQueue::removeHead(uint64_t sequence) {
    // The queue may have been emptied meanwhile: only the entry just handled is removed.
    std::lock_guard lock(mutex_);
    if (!entries_.empty() && entries_.front().sequence == sequence) {
        entries_.pop_front();
        count_ = entries_.size();
    }
}

void RequestQueue::CheckDATA() {
    const DrainHold hold(Draining);
    Entry entry{};
    while (head(entry)) {
        if (extractor_) {
            extractor_(QueuedPayload(entry.payload, entry.tcpHeaderLength), entry.endpoint,
                       entry.outgoing);
        }
        // An append in progress is given a bounded moment to finish. The removal itself is
        // safe under the lock in any case, so the entry just handled always goes: taking it
        // again would list its addresses twice.
        for (int poll = 0; poll < kWritingPolls && QueueWriting; ++poll) {
        }
        removeHead(entry.sequence);
    }
    Draining = false;
}
