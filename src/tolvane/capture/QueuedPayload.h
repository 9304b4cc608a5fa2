#pragma once

#include "LvData.h"
#include "PayloadSkew.h"

#include <string_view>

// The payload text of one queue entry as the extractor reads it: in place over the frame that
// is being handled, or from the entry's own copy. It also carries the TCP header length of the
// frame it came from, which a learned PayloadSkew is bound to.
class QueuedPayload {
  public:
    explicit QueuedPayload(SharedText owned, int tcpHeaderLength = PayloadSkewState::kAnyHeader)
        : text_(*owned), shared_(std::move(owned)), tcpHeaderLength_(tcpHeaderLength) {}
    explicit QueuedPayload(std::string_view borrowed,
                           int tcpHeaderLength = PayloadSkewState::kAnyHeader)
        : text_(borrowed), tcpHeaderLength_(tcpHeaderLength) {}
    QueuedPayload(const QueuedPayload&) = delete;
    QueuedPayload& operator=(const QueuedPayload&) = delete;

    std::string_view text() const { return text_; }
    int tcpHeaderLength() const { return tcpHeaderLength_; }

    const SharedText& share() const {
        if (!shared_) {
            shared_ = makeSharedText(std::string(text_));
        }
        return shared_;
    }
    // For extractors that keep every payload as it is.
    operator SharedText() const { return share(); }

  private:
    std::string_view text_;
    mutable SharedText shared_;
    int tcpHeaderLength_;
};
