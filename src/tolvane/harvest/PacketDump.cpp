#include "PacketDump.h"

#include "tolvane/capture/FrameText.h"

#include <cstdio>

namespace {

constexpr size_t kCellsPerLine = 16;

void writeLine(std::string& dump, size_t lines, const std::string& hex, const std::string& chars,
               size_t padding) {
    char label[16];
    std::snprintf(label, sizeof label, "%08zX", lines * kCellsPerLine);
    dump += label;
    dump += "   ";
    dump += hex;
    dump.append(padding, ' ');
    dump += "   ";
    dump += chars;
    dump += "\r\n";
}

}  // namespace

std::string StoHex(std::string_view payloadText) {
    static const char digits[] = "0123456789ABCDEF";
    std::string dump;
    if (payloadText.empty()) {
        return dump;
    }
    std::string hex;
    std::string chars;
    size_t cells = 0;
    size_t lines = 0;
    for (size_t i = 0; i < payloadText.size();) {
        const auto b = static_cast<unsigned char>(payloadText[i]);
        if (payloadText.substr(i, frametext::kZeroByteMark.size()) == frametext::kZeroByteMark) {
            hex += "00 ";
            chars += ' ';
            i += frametext::kZeroByteMark.size();
        } else {
            hex += digits[b >> 4];
            hex += digits[b & 0x0F];
            hex += ' ';
            chars += b < 0x20 ? ' ' : b > 0x7F ? '.' : static_cast<char>(b);
            ++i;
        }
        if (++cells == kCellsPerLine) {
            writeLine(dump, ++lines, hex, chars, 0);
            hex.clear();
            chars.clear();
            cells = 0;
        }
    }
    writeLine(dump, ++lines, hex, chars, 3 * (kCellsPerLine - chars.size()));
    return dump;
}
