#include "RecentSyns.h"

void RecentSyns::remember(const FlowKey& key, bool senderFirst, uint32_t sequence, bool withAck) {
    syns_[next_] = Syn{key, sequence, senderFirst, withAck, true};
    next_ = (next_ + 1) % kCapacity;
}

RecentSyns::Handshake RecentSyns::take(const FlowKey& key) {
    Handshake handshake;
    // Newest first: a SYN sent again, or a new connection on the same ports, replaces the
    // older one.
    for (size_t i = 1; i <= kCapacity; ++i) {
        Syn& syn = syns_[(next_ + kCapacity - i) % kCapacity];
        if (!syn.used || syn.key != key) {
            continue;
        }
        const int sender = syn.senderFirst ? 0 : 1;
        if (!handshake.synSequence[sender]) {
            handshake.synSequence[sender] = syn.sequence;
        }
        if (!syn.withAck && !handshake.opener) {
            handshake.opener = sender;
        }
        syn.used = false;
    }
    return handshake;
}
