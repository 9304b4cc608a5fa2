#pragma once

// What the capture benchmarks share: the harvest settings read as the window reads them, and
// the capture list written out one row a line, so a replay and a live capture can be compared
// byte for byte.
//
// Columns are separated by TAB, with backslash, TAB, CR and LF inside a column written as \\,
// \t, \r and \n.
#include "tolvane/harvest/CaptureCore.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace replayrows {

// The settings file feeds the address harvest as it does in the window: the catalogue,
// undefined types, repeated addresses and the advertisement page that is never listed.
inline void loadSettings(CaptureCore& core, const std::string& path) {
    std::unique_ptr<ProfileFile> settingsFile;
    if (!path.empty()) {
        settingsFile = std::make_unique<ProfileFile>(path);
        core.catalogue.set(Catalogue::load(*settingsFile));
    }
    core.harvest.load(settingsFile.get());
    // The tools list every row of a capture: the packet list's size is the window's.
    core.store.setPacketRowLimit(std::numeric_limits<size_t>::max());
}

// Writes the rows' columns to a file through one buffer, with backslash, TAB, CR and LF inside
// a column written as \\, \t, \r and \n. Sixteen bytes are copied at a time and the copy
// stops only at a byte to escape, so a payload of random bytes costs a few instructions a byte.
// Each block is stored before it is looked at; finding each run with findFirstOf and copying it
// afterwards made a packet-mode replay 15 % slower.
class EscapedWriter {
  public:
    explicit EscapedWriter(std::FILE* out) : out_(out), buffer_(kFlushAt + kSlack) {}
    EscapedWriter(const EscapedWriter&) = delete;
    EscapedWriter& operator=(const EscapedWriter&) = delete;
    ~EscapedWriter() { flush(); }

    void column(std::string_view text) {
        // Each byte takes at most two; sixteen more let the last block be stored whole.
        reserve(2 * text.size() + 16);
        const char* from = text.data();
        const char* const end = from + text.size();
        char* to = buffer_.data() + used_;
#if defined(__SSE2__)
        while (end - from >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
            const int hits = _mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')),
                                          _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
                             _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')),
                                          _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')))));
            if (hits == 0) {
                from += 16;
                to += 16;
                continue;
            }
            const int clean = __builtin_ctz(static_cast<unsigned>(hits));
            to += clean;
            from += clean;
            to = escape(to, *from++);
        }
#endif
        for (; from < end; ++from) {
            to = escape(to, *from);
        }
        used_ = static_cast<size_t>(to - buffer_.data());
    }

    void put(char c) {
        reserve(1);
        buffer_[used_++] = c;
    }

    // Ends a row; the buffer goes out once it holds a quarter of a megabyte.
    void endRow() {
        put('\n');
        if (used_ >= kFlushAt) {
            flush();
        }
    }

    void flush() {
        std::fwrite(buffer_.data(), 1, used_, out_);
        used_ = 0;
    }

  private:
    static constexpr size_t kFlushAt = size_t{1} << 18;
    static constexpr size_t kSlack = 64;

    static char* escape(char* to, char c) {
        static constexpr std::array<char, 256> kEscapes = [] {
            std::array<char, 256> escapes{};
            escapes['\\'] = '\\';
            escapes['\t'] = 't';
            escapes['\r'] = 'r';
            escapes['\n'] = 'n';
            return escapes;
        }();
        if (const char escaped = kEscapes[static_cast<unsigned char>(c)]; escaped != 0) {
            to[0] = '\\';
            to[1] = escaped;
            return to + 2;
        }
        *to = c;
        return to + 1;
    }

    void reserve(size_t bytes) {
        if (used_ + bytes > buffer_.size()) {
            flush();
            if (bytes > buffer_.size()) {
                buffer_.resize(bytes);
            }
        }
    }

    std::FILE* out_;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

// Writes every row of the whole list to out and gives the bytes the rows must keep: their
// addresses and their payload texts, each shared text counted once (the rows of one payload
// follow each other and show the same kept text; in the packet mode the address is the
// payload text itself). With endpoints, each row ends with the endpoint it came from.
inline size_t write(const CaptureStore& store, std::FILE* out, bool endpoints = false) {
    size_t keptBytes = 0;
    const char* lastPayload = nullptr;
    EscapedWriter writer(out);
    store.forEachRow(CaptureList::All, [&](const CaptureRowView& row) {
        const char* payload = row.data ? row.data->PacketText.data() : nullptr;
        if (row.address && row.address->data() != payload) {
            keptBytes += row.address->size();
        }
        if (payload != nullptr && payload != lastPayload) {
            keptBytes += row.data->PacketText.size();
            lastPayload = payload;
        }
        writer.column(row.caption);
        writer.put('\t');
        writer.column(row.direction);
        writer.put('\t');
        writer.column(row.address.value_or(std::string_view()));
        writer.put('\t');
        writer.column(row.note);
        if (endpoints) {
            writer.put('\t');
            writer.column(row.data ? row.data->Endpoint : std::string_view());
        }
        writer.endRow();
    });
    return keptBytes;
}

}  // namespace replayrows
