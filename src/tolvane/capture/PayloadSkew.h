#pragma once

#include <atomic>

// PayloadSkew: the payload characters that stood before the method of the first request found
// in a capture run, learned by the extractor and used by the packet handler to cut later
// payloads. It is learned together with the TCP header length of the frame that carried that
// request: the characters before the method are that frame's TCP options, so the skew says
// nothing about a frame whose header has another length (a peer without options, then this
// machine's own segments with timestamps), and such a frame's payload is taken whole.
struct PayloadSkewState {
    static constexpr int kAnyHeader = -1;

    std::atomic<int> PayloadSkew{-1};
    // The TCP header length of the frame the skew was learned from; kAnyHeader when it came
    // without one.
    std::atomic<int> tcpHeaderLength{kAnyHeader};

    // Learns the skew once per capture run; later calls change nothing. The capture thread is
    // the only writer, and the header length is stored before the skew that publishes it.
    void learn(int skew, int headerLength) {
        if (PayloadSkew == -1) {
            tcpHeaderLength = headerLength;
            PayloadSkew = skew;
        }
    }

    void reset() {
        PayloadSkew = -1;
        tcpHeaderLength = kAnyHeader;
    }

    // The skew that applies to a frame with this TCP header length: -1 (take the payload
    // whole) when none was learned or the frame's header differs from the learning frame's.
    int forFrame(int headerLength) const {
        const int skew = PayloadSkew;
        const int learnedHeader = tcpHeaderLength;
        if (skew == -1 || (learnedHeader != kAnyHeader && learnedHeader != headerLength)) {
            return -1;
        }
        return skew;
    }
};
