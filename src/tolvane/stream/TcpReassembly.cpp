#include "TcpReassembly.h"

#include <algorithm>
#include <iterator>

void TcpReassembly::startAfterSyn(uint32_t synSequence) {
    if (!started_) {
        started_ = true;
        initialSequence_ = synSequence + 1;
    }
}

int64_t TcpReassembly::offsetOf(uint32_t sequence) const {
    const auto next = static_cast<uint32_t>(initialSequence_ + delivered_);
    return static_cast<int64_t>(delivered_) + static_cast<int32_t>(sequence - next);
}

void TcpReassembly::segment(uint32_t sequence, std::string_view bytes, ConnectionReader& reader) {
    if (bytes.empty()) {
        return;
    }
    if (!started_) {
        started_ = true;
        initialSequence_ = sequence;
    }
    const auto next = static_cast<int64_t>(delivered_);
    int64_t start = offsetOf(sequence);
    if (start + static_cast<int64_t>(bytes.size()) <= next) {
        return;  // every byte was handed over already
    }
    if (start < next) {
        bytes.remove_prefix(static_cast<size_t>(next - start));
        start = next;
    }
    if (start == next && held_.empty()) {
        deliver(bytes, reader);
        return;
    }
    hold(static_cast<uint64_t>(start), bytes);
    deliverHeld(reader);
    while (heldBytes_ > limits_.heldBytes || held_.size() > limits_.heldPieces) {
        skipHole(reader);
    }
}

void TcpReassembly::skipHole(ConnectionReader& reader) {
    if (held_.empty()) {
        return;
    }
    reader.gap(side_);
    delivered_ = held_.begin()->first;
    deliverHeld(reader);
}

void TcpReassembly::finish(ConnectionReader& reader) {
    while (!held_.empty()) {
        skipHole(reader);
    }
}

void TcpReassembly::hold(uint64_t offset, std::string_view bytes) {
    // Only the parts no held piece covers yet are stored: the first copy of a byte stays.
    const uint64_t end = offset + bytes.size();
    uint64_t at = offset;
    auto after = held_.upper_bound(offset);
    if (after != held_.begin()) {
        const auto before = std::prev(after);
        at = std::max(at, before->first + before->second.size());
    }
    while (at < end) {
        const uint64_t stop = after == held_.end() ? end : std::min(end, after->first);
        if (stop > at) {
            held_.emplace_hint(after, at, bytes.substr(at - offset, stop - at));
            heldBytes_ += stop - at;
        }
        if (after == held_.end()) {
            break;
        }
        at = std::max(at, after->first + after->second.size());
        ++after;
    }
}

void TcpReassembly::deliver(std::string_view bytes, ConnectionReader& reader) {
    delivered_ += bytes.size();
    reader.data(side_, bytes);
}

void TcpReassembly::deliverHeld(ConnectionReader& reader) {
    while (!held_.empty() && held_.begin()->first <= delivered_) {
        auto piece = held_.extract(held_.begin());
        heldBytes_ -= piece.mapped().size();
        const uint64_t end = piece.key() + piece.mapped().size();
        if (end > delivered_) {
            deliver(std::string_view(piece.mapped()).substr(delivered_ - piece.key()), reader);
        }
    }
}
