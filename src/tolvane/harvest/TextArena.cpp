#include "TextArena.h"

#include <cstring>
#include <stdexcept>

namespace {

size_t lengthBytes(size_t length) {
    size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

// The length first, seven bits a byte, low bits first (the top bit marks more to come), then
// the bytes.
void write(char* at, std::string_view text) {
    size_t length = text.size();
    while (length >= 0x80) {
        *at++ = static_cast<char>(0x80 | (length & 0x7F));
        length >>= 7;
    }
    *at++ = static_cast<char>(length);
    if (!text.empty()) {
        std::memcpy(at, text.data(), text.size());  // an empty view may name no bytes at all
    }
}

}  // namespace

char* TextArena::newBlock(size_t bytes) {
    if (blocks_.size() >= blockLimit_) {
        throw std::length_error("capture text store full");
    }
    // Left uninitialised: pages not yet written take no memory.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    return blocks_.back().get();
}

size_t TextArena::roomOf(size_t length) {
    return (lengthBytes(length) + length + kAlign - 1) / kAlign;
}

char* TextArena::at(Ref ref) const {
    const Ref index = ref - 1;
    return blocks_[index >> kOffsetBits].get() + (index & ((1u << kOffsetBits) - 1)) * kAlign;
}

void TextArena::release(Ref ref) {
    const size_t length = view(ref).size();
    if (lengthBytes(length) + length <= kBlockBytes) {
        freeRooms_[roomOf(length)].push_back(ref);
        ++freeCount_;
    }
}

TextArena::Ref TextArena::add(std::string_view text) {
    const size_t need = lengthBytes(text.size()) + text.size();
    if (freeCount_ > 0) {
        auto room = freeRooms_.find(roomOf(text.size()));
        if (room != freeRooms_.end() && !room->second.empty()) {
            const Ref ref = room->second.back();
            room->second.pop_back();
            --freeCount_;
            write(at(ref), text);
            return ref;
        }
    }
    char* start = nullptr;
    size_t offset = 0;
    if (need > kBlockBytes) {
        start = newBlock(need);
        used_ = kBlockBytes;
    } else {
        if (used_ + need > kBlockBytes) {
            newBlock(kBlockBytes);
            used_ = 0;
        }
        offset = used_;
        start = blocks_.back().get() + offset;
        used_ = (used_ + need + kAlign - 1) / kAlign * kAlign;
    }
    write(start, text);
    return static_cast<Ref>(((blocks_.size() - 1) << kOffsetBits) | (offset / kAlign)) + 1;
}

std::string_view TextArena::view(Ref ref) const {
    if (ref == kNone) {
        return {};
    }
    const char* bytes = at(ref);
    size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*bytes++);
        length |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return {bytes, length};
}

void TextArena::clear() {
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    used_ = kBlockBytes;
    freeRooms_ = {};
    freeCount_ = 0;
}
