#pragma once

#include "support/FrameBuilder.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Writes a capture file in the classic pcap form (Ethernet link type, microsecond stamps),
// one frame a millisecond, as a capture tool would have saved it.
class CaptureFileWriter {
  public:
    explicit CaptureFileWriter(const std::string& path)
        : out_(path, std::ios::binary | std::ios::trunc) {
        put32(0xA1B2C3D4);  // magic, in this machine's byte order
        put16(2);           // version 2.4
        put16(4);
        put32(0);  // time zone
        put32(0);  // accuracy
        put32(262144);
        put32(1);  // Ethernet
    }

    void frame(const std::vector<uint8_t>& bytes) {
        put32(1765700000 + static_cast<uint32_t>(written_ / 1000));
        put32(static_cast<uint32_t>(written_ % 1000 * 1000));
        put32(static_cast<uint32_t>(bytes.size()));
        put32(static_cast<uint32_t>(bytes.size()));
        out_.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        ++written_;
    }
    void frame(const FrameLayout& layout) { frame(buildFrame(layout)); }

    bool close() {
        out_.close();
        return !out_.fail();
    }

  private:
    void put16(uint16_t value) { out_.write(reinterpret_cast<const char*>(&value), 2); }
    void put32(uint32_t value) { out_.write(reinterpret_cast<const char*>(&value), 4); }

    std::ofstream out_;
    uint64_t written_ = 0;
};
