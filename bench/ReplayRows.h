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
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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
}

// Whether any of the eight bytes in word is backslash, TAB, CR or LF.
inline bool holdsEscaped(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    auto holds = [word](uint8_t byte) {
        const uint64_t x = word ^ (kOnes * byte);
        return (x - kOnes) & ~x & kHigh;
    };
    return (holds('\\') | holds('\t') | holds('\r') | holds('\n')) != 0;
}

// Appends a column with backslash, TAB, CR and LF escaped; runs of other bytes go at once,
// found eight bytes a step.
inline void appendEscaped(std::string& out, std::string_view column) {
    static constexpr std::array<char, 256> kEscapes = [] {
        std::array<char, 256> escapes{};
        escapes['\\'] = '\\';
        escapes['\t'] = 't';
        escapes['\r'] = 'r';
        escapes['\n'] = 'n';
        return escapes;
    }();
    size_t run = 0;
    size_t i = 0;
    while (i < column.size()) {
        if (uint64_t word; i + 8 <= column.size()) {
            std::memcpy(&word, column.data() + i, 8);
            if (!holdsEscaped(word)) {
                i += 8;
                continue;
            }
        }
        const char escape = kEscapes[static_cast<unsigned char>(column[i])];
        if (escape != 0) {
            out.append(column.substr(run, i - run));
            out += '\\';
            out += escape;
            run = i + 1;
        }
        ++i;
    }
    out.append(column.substr(run));
}

// Writes every row of the whole list to out and gives the bytes the rows must keep: their
// addresses and their payload texts, each shared text counted once (the rows of one payload
// follow each other and show the same kept text; in the packet mode the address is the
// payload text itself).
inline size_t write(const CaptureStore& store, std::FILE* out) {
    size_t keptBytes = 0;
    const char* lastPayload = nullptr;
    std::string text;
    store.forEachRow(CaptureList::All, [&](const CaptureRowView& row) {
        const char* payload = row.data ? row.data->PacketText.data() : nullptr;
        if (row.address && row.address->data() != payload) {
            keptBytes += row.address->size();
        }
        if (payload != nullptr && payload != lastPayload) {
            keptBytes += row.data->PacketText.size();
            lastPayload = payload;
        }
        appendEscaped(text, row.caption);
        text += '\t';
        appendEscaped(text, row.direction);
        text += '\t';
        appendEscaped(text, row.address.value_or(std::string_view()));
        text += '\t';
        appendEscaped(text, row.note);
        text += '\n';
        if (text.size() > (1 << 20)) {
            std::fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
    });
    std::fwrite(text.data(), 1, text.size(), out);
    return keptBytes;
}

}  // namespace replayrows
