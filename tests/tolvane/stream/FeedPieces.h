#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/stream/ConnectionReader.h"

// A connection's traffic as it was sent: pieces from either side, in order.
using Conversation = std::vector<std::pair<ConnectionReader::Side, std::string>>;

// The ways a reader is fed the same traffic, each of which must give the same result: every
// piece whole, every piece a byte at a time, and the whole cut once at a given offset.
inline void feedWhole(ConnectionReader& reader, const Conversation& conversation) {
    for (const auto& [side, bytes] : conversation) {
        reader.data(side, bytes);
    }
}

inline void feedBytewise(ConnectionReader& reader, const Conversation& conversation) {
    for (const auto& [side, bytes] : conversation) {
        for (const char byte : bytes) {
            reader.data(side, std::string_view(&byte, 1));
        }
    }
}

inline size_t conversationSize(const Conversation& conversation) {
    size_t size = 0;
    for (const auto& piece : conversation) {
        size += piece.second.size();
    }
    return size;
}

// The piece holding offset `cut` (counted over all pieces) is handed over in two parts.
inline void feedCutAt(ConnectionReader& reader, const Conversation& conversation, size_t cut) {
    for (const auto& [side, bytes] : conversation) {
        if (cut > 0 && cut < bytes.size()) {
            reader.data(side, std::string_view(bytes).substr(0, cut));
            reader.data(side, std::string_view(bytes).substr(cut));
        } else {
            reader.data(side, bytes);
        }
        cut = cut >= bytes.size() ? cut - bytes.size() : 0;
    }
}
