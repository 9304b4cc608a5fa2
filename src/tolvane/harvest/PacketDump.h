#pragma once

#include <string>
#include <string_view>

// The hex dump of a payload text, as the packet information window shows it: lines of 16
// cells, each line "label   hex part   character part" ended by CR LF, where the label is the
// count of bytes shown up to the end of that line rounded up to 16, in eight upper-case hex
// digits. A zero-byte mark (0xA5 0xFE) is one cell "00"; a last line is always written, even
// after a full line, with its hex part padded to 16 cells. An empty text gives an empty dump.
std::string StoHex(std::string_view payloadText);
