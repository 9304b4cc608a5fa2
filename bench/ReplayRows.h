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

// Whether any of the sixteen bytes at is backslash, TAB, CR or LF: four byte-wise compares
// of a vector register.
inline bool holdsEscaped(const char* at) {
    using Bytes = char __attribute__((vector_size(16)));
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    const Bytes hits = (bytes == '\\') | (bytes == '\t') | (bytes == '\r') | (bytes == '\n');
    uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Appends a column with backslash, TAB, CR and LF escaped; runs of other bytes go at once,
// found sixteen bytes a step.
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
    auto escapeAt = [&](size_t i) {
        if (const char escape = kEscapes[static_cast<unsigned char>(column[i])]; escape != 0) {
            out.append(column.substr(run, i - run));
            out += '\\';
            out += escape;
            run = i + 1;
        }
    };
    size_t i = 0;
    for (; i + 16 <= column.size(); i += 16) {
        if (holdsEscaped(column.data() + i)) {
            for (size_t at = i; at < i + 16; ++at) {
                escapeAt(at);
            }
        }
    }
    for (; i < column.size(); ++i) {
        escapeAt(i);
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
