#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

// An open-addressing table (linear probing) from an address text to one nonzero value, 8
// bytes a slot. The texts are not copied: keyOf(value) gives the text a value stands for, so
// the table costs a few bytes an address however long the addresses are.
//
// Each slot also keeps 32 bits of its key's hash: a probe reads another entry's text only on
// a full hash match, and growing the table moves slots without reading any text, so it stays
// a short sequential pass even over millions of addresses (it runs under the store's lock,
// which the window waits for). So a key's text must not change while it is listed: take it
// out first, then list it under its new text.
class AddressIndex {
  public:
    // An address with its hash: one change of a list looks the same address up several times
    // (is it listed, take the older row out, list the new one), and hashes it once.
    struct Key {
        Key(std::string_view address) : text(address), hash(hashOf(address)) {}  // NOLINT: implicit
        std::string_view text;
        uint32_t hash;
    };

    // Brings the slot where key's search begins into the cache.
    void prefetch(const Key& key) const {
        if (!slots_.empty()) {
            __builtin_prefetch(&slots_[key.hash & mask()]);
        }
    }

    // The value listed under key, or 0.
    template <typename KeyOf>
    uint32_t find(const Key& key, KeyOf&& keyOf) const {
        if (slots_.empty()) {
            return 0;
        }
        return slots_[slotOf(key, keyOf)].value;
    }

    // The value listed under key; when there is none, value is listed under it and 0 given.
    // One search does both, for the common case of an address not seen before.
    template <typename KeyOf>
    uint32_t findOrAdd(const Key& key, uint32_t value, KeyOf&& keyOf) {
        growIfFull();
        Slot& slot = slots_[slotOf(key, keyOf)];
        if (slot.value != 0) {
            return slot.value;
        }
        ++count_;
        slot = {value, key.hash};
        return 0;
    }

    // Lists value under key, in place of the value listed there before.
    template <typename KeyOf>
    void assign(const Key& key, uint32_t value, KeyOf&& keyOf) {
        growIfFull();
        Slot& slot = slots_[slotOf(key, keyOf)];
        count_ += slot.value == 0 ? 1 : 0;
        slot = {value, key.hash};
    }

    template <typename KeyOf>
    void erase(const Key& key, KeyOf&& keyOf) {
        if (slots_.empty()) {
            return;
        }
        size_t hole = slotOf(key, keyOf);
        if (slots_[hole].value == 0) {
            return;
        }
        --count_;
        // Later entries of the run move back into the hole when their home lies at or before
        // it, so a search never meets an empty slot before its entry.
        for (size_t next = (hole + 1) & mask(); slots_[next].value != 0;
             next = (next + 1) & mask()) {
            const size_t nextHome = slots_[next].hash & mask();
            if (((next - nextHome) & mask()) >= ((next - hole) & mask())) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = {};
    }

    void clear() {
        slots_ = {};
        count_ = 0;
    }

  private:
    struct Slot {
        uint32_t value = 0;  // 0 marks an empty slot
        uint32_t hash = 0;
    };
    static constexpr size_t kFirstSlots = 1024;

    size_t mask() const { return slots_.size() - 1; }

    // Eight bytes a step, each word multiplied in, and the sum mixed at the end so its low
    // bits, which choose the slot, depend on every byte. A key of eight bytes or more ends with
    // its last eight bytes, read again where they overlap the word before: a fixed-size read
    // costs a few instructions, a copy of the few bytes left a call.
    static uint32_t hashOf(std::string_view key) {
        constexpr uint64_t kOdd1 = 0x9E3779B97F4A7C15u;
        constexpr uint64_t kOdd2 = 0xC2B2AE3D27D4EB4Fu;
        auto mix = [](uint64_t hash, uint64_t word) {
            return std::rotl(hash ^ (word * kOdd2), 29) * kOdd1;
        };
        uint64_t hash = key.size() * kOdd1;
        const char* at = key.data();
        const size_t size = key.size();
        if (size >= 8) {
            uint64_t word;
            for (size_t offset = 0; offset + 8 <= size; offset += 8) {
                std::memcpy(&word, at + offset, 8);
                hash = mix(hash, word);
            }
            if (size % 8 != 0) {
                std::memcpy(&word, at + size - 8, 8);
                hash = mix(hash, word);
            }
        } else if (size > 0) {
            uint64_t word = 0;
            for (size_t i = 0; i < size; ++i) {
                word |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
            }
            hash = mix(hash, word);
        }
        hash ^= hash >> 33;
        hash *= kOdd2;
        hash ^= hash >> 29;
        return static_cast<uint32_t>(hash);
    }

    // The slot that holds key, or the empty slot where it would go.
    template <typename KeyOf>
    size_t slotOf(const Key& key, KeyOf& keyOf) const {
        size_t slot = key.hash & mask();
        while (slots_[slot].value != 0 &&
               (slots_[slot].hash != key.hash || keyOf(slots_[slot].value) != key.text)) {
            slot = (slot + 1) & mask();
        }
        return slot;
    }

    void growIfFull() {
        if ((count_ + 1) * 4 <= slots_.size() * 3) {
            return;
        }
        const size_t size = slots_.empty() ? kFirstSlots : slots_.size() * 2;
        const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        for (const Slot& entry : old) {
            if (entry.value != 0) {
                size_t slot = entry.hash & mask();
                while (slots_[slot].value != 0) {
                    slot = (slot + 1) & mask();
                }
                slots_[slot] = entry;
            }
        }
    }

    std::vector<Slot> slots_;  // a power of two long
    size_t count_ = 0;
};
