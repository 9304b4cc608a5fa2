#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using RowId = uint64_t;

// A row's record as it is kept: the remote end and the payload text.
struct LvDataView {
    std::string_view Endpoint;
    std::string_view PacketText;
};

// One row of a capture list read in place under the store's lock; the texts stay valid only
// while the lock is held.
struct CaptureRowView {
    RowId id = 0;
    std::string_view caption;
    std::string_view direction;
    std::optional<std::string_view> address;
    std::string note;
    std::optional<LvDataView> data;
};
