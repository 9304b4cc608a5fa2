#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// An open-addressing table (linear probing) from an address text to one nonzero value, 4
// bytes a slot. The texts are not copied: keyOf(value) gives the text a value stands for, so
// the table costs a few bytes an address however long the addresses are.
class AddressIndex {
  public:
    // The value listed under key, or 0.
    template <typename KeyOf>
    uint32_t find(std::string_view key, KeyOf&& keyOf) const {
        if (slots_.empty()) {
            return 0;
        }
        for (size_t slot = home(key);; slot = (slot + 1) & mask()) {
            const uint32_t value = slots_[slot];
            if (value == 0 || keyOf(value) == key) {
                return value;
            }
        }
    }

    // Lists value under key, in place of the value listed there before.
    template <typename KeyOf>
    void assign(std::string_view key, uint32_t value, KeyOf&& keyOf) {
        if ((count_ + 1) * 4 > slots_.size() * 3) {
            grow(keyOf);
        }
        size_t slot = home(key);
        while (slots_[slot] != 0 && keyOf(slots_[slot]) != key) {
            slot = (slot + 1) & mask();
        }
        count_ += slots_[slot] == 0 ? 1 : 0;
        slots_[slot] = value;
    }

    template <typename KeyOf>
    void erase(std::string_view key, KeyOf&& keyOf) {
        if (slots_.empty()) {
            return;
        }
        size_t hole = home(key);
        while (slots_[hole] != 0 && keyOf(slots_[hole]) != key) {
            hole = (hole + 1) & mask();
        }
        if (slots_[hole] == 0) {
            return;
        }
        --count_;
        // Later entries of the run move back into the hole when their home lies at or before
        // it, so a search never meets an empty slot before its entry.
        for (size_t next = (hole + 1) & mask(); slots_[next] != 0; next = (next + 1) & mask()) {
            const size_t nextHome = home(keyOf(slots_[next]));
            if (((next - nextHome) & mask()) >= ((next - hole) & mask())) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = 0;
    }

    void clear() {
        slots_ = {};
        count_ = 0;
    }

  private:
    static constexpr size_t kFirstSlots = 1024;

    size_t mask() const { return slots_.size() - 1; }
    size_t home(std::string_view key) const { return std::hash<std::string_view>{}(key)&mask(); }

    template <typename KeyOf>
    void grow(KeyOf& keyOf) {
        std::vector<uint32_t> old = std::exchange(
            slots_, std::vector<uint32_t>(slots_.empty() ? kFirstSlots : slots_.size() * 2));
        for (const uint32_t value : old) {
            if (value != 0) {
                size_t slot = home(keyOf(value));
                while (slots_[slot] != 0) {
                    slot = (slot + 1) & mask();
                }
                slots_[slot] = value;
            }
        }
    }

    std::vector<uint32_t> slots_;  // a power of two long; 0 marks an empty slot
    size_t count_ = 0;
};
