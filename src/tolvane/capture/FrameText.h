#pragma once

#include <cstdint>

#include <string>
#include <string_view>

// The text forms in which frames are shown and queued.
namespace frametext {

// Each zero byte of a payload is written as these two bytes, an unassigned GBK code.
inline constexpr std::string_view kZeroByteMark = "\xA5\xFE";

std::string IPToDotted(uint32_t address);
std::string IntToDec(int64_t value);

// Where the first zero byte of bytes stands, or their length when there is none.
size_t firstZero(std::basic_string_view<uint8_t> bytes);

// The payload as text: one character per byte, a zero byte as the zero-byte mark.
std::string payloadText(std::basic_string_view<uint8_t> payload);
// The same written at the end of text, whose room a caller may keep from frame to frame.
void appendPayloadText(std::string& text, std::basic_string_view<uint8_t> payload);

// The payload bytes again: each zero-byte mark read back as one zero byte.
std::string payloadBytes(std::string_view payloadText);

// "ICMP", "TCP", "UDP", "ISO IP", or "其他:   n" (GBK).
std::string protocolName(int protocol);

// "本机→→网络" and "网络→→本机" (GBK).
const std::string& directionText(bool outgoing);

}  // namespace frametext
