#pragma once

#include <string>

// What the list commands and the hand-off put on the system clipboard. All texts are GBK.
namespace listclipboard {

// An address, as text.
void putText(const std::string& text);

// "复制数据包": the payload text, and beside it the payload's raw bytes (each zero-byte mark
// a real zero byte again) under the request type that Kestrum prefers.
void putPacket(const std::string& payloadText);

// The hand-off to Kestrum: the captured request as text, and its bytes exactly as captured
// under the request type, so nothing is lost on the way through a text conversion.
void putRequest(const std::string& requestText);

}  // namespace listclipboard
