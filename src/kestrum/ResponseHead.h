#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What the worker learns from the head of an answer (the first block's text up to its first
// zero byte): whether it can be used, and the length and range it announces.
struct ResponseHead {
    enum class Kind {
        Unreadable,  // fewer than two tokens, or a Content-Length that is not a number
        Refused,     // a status other than 200 and 206
        Whole,       // 200: the file starts over
        Partial,     // 206: the body continues the file
    };
    Kind kind = Kind::Unreadable;
    // The status code; 0 when it is not a number.
    int status = 0;
    // Content-Length; 0 when the answer names none (the length is unknown).
    uint64_t length = 0;
    bool hasRange = false;  // a Content-Range header came
    // Its first byte; nothing when it is not a number.
    std::optional<uint64_t> rangeStart;
};

ResponseHead readHead(std::string_view text);
