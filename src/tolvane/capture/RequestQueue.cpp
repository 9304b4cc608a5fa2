#include "RequestQueue.h"

void RequestQueue::append(bool outgoing, std::string endpoint, std::string payloadText) {
    QueueWriting = true;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({nextSequence_++, outgoing, std::move(endpoint),
                            makeSharedText(std::move(payloadText))});
    }
    QueueWriting = false;

    // A drain that ended between our append and our look at Draining would leave the entry
    // behind; so whoever finds the queue non-empty with no drain running takes over.
    bool idle = false;
    while (Draining.compare_exchange_strong(idle, true)) {
        CheckDATA();
        if (size() == 0) {
            break;
        }
        idle = false;
    }
}

void RequestQueue::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

size_t RequestQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool RequestQueue::head(Entry& entry) const {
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
    }
}

void RequestQueue::CheckDATA() {
    Entry entry{};
    while (head(entry)) {
        if (extractor_) {
            extractor_(entry.payload, entry.endpoint, entry.outgoing);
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
