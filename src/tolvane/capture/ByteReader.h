#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads a captured frame without ever touching a byte past its captured length. Fields that
// lie (partly) beyond the end read as zero, as if the frame had been padded.
class ByteReader {
  public:
    ByteReader(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    size_t length() const { return length_; }

    uint8_t u8(size_t offset) const { return offset < length_ ? bytes_[offset] : 0; }
    uint16_t u16(size_t offset) const {
        return static_cast<uint16_t>(u8(offset) << 8 | u8(offset + 1));
    }
    uint32_t u32(size_t offset) const {
        return static_cast<uint32_t>(u16(offset)) << 16 | u16(offset + 2);
    }

    // The bytes from offset to the end of the captured frame (none when offset is past it).
    std::basic_string_view<uint8_t> from(size_t offset) const {
        return offset < length_ ? std::basic_string_view<uint8_t>(bytes_ + offset, length_ - offset)
                                : std::basic_string_view<uint8_t>();
    }

  private:
    const uint8_t* bytes_;
    size_t length_;
};
