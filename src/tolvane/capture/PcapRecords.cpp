#include "PcapRecords.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMicrosecondMagic = 0xa1b2c3d4;
constexpr uint32_t kNanosecondMagic = 0xa1b23c4d;
constexpr uint16_t kMajorVersion = 2;
// Files of earlier minor versions may hold a record's two lengths the other way round.
constexpr uint16_t kLengthsInOrderSince = 4;

// Link types whose frames the capture library takes longer than the largest frame: D-Bus
// messages, USB transfers and EBHSCR records.
bool takesLongerFrames(uint32_t linkType) {
    const uint16_t type = linkType & 0xffff;  // the upper bits tell of frame check sequences
    return type == 231 || type == 249 || type == 279;
}

uint32_t swapped32(uint32_t value) {
    return __builtin_bswap32(value);
}

uint32_t nativeU32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

std::optional<PcapRecords> PcapRecords::afterHeader(std::span<const uint8_t, kHeaderBytes> header) {
    const uint32_t magic = nativeU32(header.data());
    const bool swapped =
        swapped32(magic) == kMicrosecondMagic || swapped32(magic) == kNanosecondMagic;
    if (!swapped && magic != kMicrosecondMagic && magic != kNanosecondMagic) {
        return std::nullopt;
    }
    const bool nanoseconds = (swapped ? swapped32(magic) : magic) == kNanosecondMagic;
    uint16_t version[2] = {};  // major, minor
    std::memcpy(version, header.data() + 4, sizeof version);
    for (uint16_t& part : version) {
        part = swapped ? __builtin_bswap16(part) : part;
    }
    if (version[0] != kMajorVersion || version[1] < kLengthsInOrderSince) {
        return std::nullopt;
    }
    const uint32_t linkType = nativeU32(header.data() + 20);
    if (takesLongerFrames(swapped ? swapped32(linkType) : linkType)) {
        return std::nullopt;
    }
    uint32_t snapshot = nativeU32(header.data() + 16);
    snapshot = swapped ? swapped32(snapshot) : snapshot;
    // A length of none, or past any frame, stands for the largest.
    if (snapshot == 0 || snapshot > kLargestFrame) {
        snapshot = kLargestFrame;
    }
    return PcapRecords(swapped, nanoseconds, snapshot);
}

uint32_t PcapRecords::u32(const uint8_t* at) const {
    const uint32_t value = nativeU32(at);
    return swapped_ ? swapped32(value) : value;
}

PcapRecords::Filled PcapRecords::fill(FrameBatch& batch, size_t frameLimit, size_t byteLimit,
                                      const ReadSome& read) {
    auto& bytes = batch.bytes;
    bytes.reserve(byteLimit + kTopUpBytes);
    bytes.assign(carried_.begin(), carried_.end());
    size_t parsed = 0;  // bytes of whole records handed out
    bool ended = false;
    for (;;) {
        // Every whole record read so far; then how many more bytes the next one needs.
        size_t missing = kRecordHeaderBytes;
        while (batch.frames.size() < frameLimit && parsed < byteLimit &&
               bytes.size() - parsed >= kRecordHeaderBytes) {
            const uint8_t* header = bytes.data() + parsed;
            const uint32_t captured = u32(header + 8);
            if (captured > kLargestFrame) {
                position_ += parsed;
                return Filled::Damaged;
            }
            if (bytes.size() - parsed - kRecordHeaderBytes < captured) {
                missing = parsed + kRecordHeaderBytes + captured - bytes.size();
                break;
            }
            const uint64_t seconds = u32(header);
            const uint32_t fraction = u32(header + 4);
            const uint64_t micros = seconds * 1000000 + (nanoseconds_ ? fraction / 1000 : fraction);
            batch.frames.push_back({static_cast<uint32_t>(parsed + kRecordHeaderBytes),
                                    std::min(captured, snapshotLength_), micros});
            parsed += kRecordHeaderBytes + captured;
        }
        if (batch.frames.size() >= frameLimit || parsed >= byteLimit) {
            break;
        }
        if (ended) {
            // The file ends on a record's edge, or inside one.
            const bool whole = parsed == bytes.size();
            position_ += parsed;
            carried_.clear();
            return whole ? Filled::Ended : Filled::Damaged;
        }
        // Up to the byte limit at once, then what the record that crosses it lacks (at least a
        // little), so little is carried over to the next batch.
        const size_t had = bytes.size();
        const size_t toLimit = had < byteLimit ? byteLimit - had : 0;
        bytes.resize(had + std::max({toLimit, missing, kTopUpBytes}));
        const ssize_t got = read(bytes.data() + had, bytes.size() - had);
        if (got < 0) {
            bytes.resize(had);
            position_ += parsed;
            return Filled::Damaged;
        }
        bytes.resize(had + static_cast<size_t>(got));
        ended = got == 0;
    }
    // What follows the last whole record goes first into the next batch.
    carried_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(parsed), bytes.end());
    bytes.resize(parsed);
    position_ += parsed;
    return Filled::More;
}
