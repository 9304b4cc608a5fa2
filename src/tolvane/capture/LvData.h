#pragma once

#include <memory>
#include <string>

// Payload text, immutable once built and shared by every record made from the same payload.
using SharedText = std::shared_ptr<const std::string>;

inline SharedText makeSharedText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// The record behind a row of the capture lists: the remote end and the payload text of the
// frame (or request) the row was made from. A row of each list may share one record.
struct LvData {
    std::string Endpoint;  // address text ":" port text
    SharedText PacketText;
};

using LvDataPtr = std::shared_ptr<const LvData>;
