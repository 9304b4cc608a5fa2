#pragma once

#include "FrameBatchQueue.h"

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The frames of a classic pcap file (either byte order, micro- or nanosecond time stamps),
// read straight into a batch's buffer: each frame is handed on where the read put it, so a
// frame costs no copy of its own. Frames are taken as the capture library takes them: one
// longer than the file's snapshot length is cut to it, and a record that claims more than the
// largest frame any link carries ends the file as damaged, as does a record cut off by the
// file's end.
class PcapRecords {
  public:
    static constexpr size_t kHeaderBytes = 24;
    static constexpr uint32_t kLargestFrame = 262144;

    // The records that follow this file header; none when it is not one of a classic pcap
    // file, or of one older than version 2.4 (the capture library tells which of such a
    // file's record lengths is the captured one), or of a link whose frames may be longer
    // than kLargestFrame.
    static std::optional<PcapRecords> afterHeader(std::span<const uint8_t, kHeaderBytes> header);

    enum class Filled { More, Ended, Damaged };
    // Reads as read(2) does: bytes read, 0 at the end, -1 on failure.
    using ReadSome = std::function<ssize_t(uint8_t* into, size_t size)>;
    // Fills an empty batch with frames, up to frameLimit frames or byteLimit bytes.
    Filled fill(FrameBatch& batch, size_t frameLimit, size_t byteLimit, const ReadSome& read);
    // How far into the file the frames handed out so far reach.
    uint64_t position() const { return position_; }

  private:
    static constexpr size_t kRecordHeaderBytes = 16;
    static constexpr size_t kTopUpBytes = 4 * 1024;

    PcapRecords(bool swapped, bool nanoseconds, uint32_t snapshotLength)
        : swapped_(swapped), nanoseconds_(nanoseconds), snapshotLength_(snapshotLength) {}
    uint32_t u32(const uint8_t* at) const;

    bool swapped_;
    bool nanoseconds_;
    uint32_t snapshotLength_;
    uint64_t position_ = kHeaderBytes;
    // The start of a record that the last batch's read took in but could not hand out whole.
    std::vector<uint8_t> carried_;
};
