// Runs a capture file through the same frame handling a capture run uses and prints the rows
// of the capture list, so the capture path can be measured beside other tools.
//
//   tolvane-replay --local ADDR[,ADDR...] --mode address|packet [--settings FILE] CAPTURE.pcap
//
// Rows go to standard output, one a line, columns separated by TAB, with backslash, TAB,
// CR and LF inside a column written as \\, \t, \r and \n. Frames, bytes, seconds, frames per
// second, MB per second, the bytes the rows must keep and the peak resident size go to
// standard error.
#include "tolvane/harvest/CaptureCore.h"

#include <pcap/pcap.h>
#include <sys/resource.h>

#include <array>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

constexpr size_t kFramesPerBatch = 4096;

// Appends a column with backslash, TAB, CR and LF escaped; runs of other bytes go at once.
void appendEscaped(std::string& out, std::string_view column) {
    static constexpr std::array<char, 256> kEscapes = [] {
        std::array<char, 256> escapes{};
        escapes['\\'] = '\\';
        escapes['\t'] = 't';
        escapes['\r'] = 'r';
        escapes['\n'] = 'n';
        return escapes;
    }();
    size_t run = 0;
    for (size_t i = 0; i < column.size(); ++i) {
        const char escape = kEscapes[static_cast<unsigned char>(column[i])];
        if (escape != 0) {
            out.append(column.substr(run, i - run));
            out += '\\';
            out += escape;
            run = i + 1;
        }
    }
    out.append(column.substr(run));
}

std::vector<std::string> split(const std::string& list, char separator) {
    std::vector<std::string> items;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, separator);) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: tolvane-replay --local ADDR[,ADDR...] --mode address|packet [--settings FILE] "
        "CAPTURE.pcap\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> local;
    std::string mode;
    std::string settings;
    std::string capture;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--local" && i + 1 < argc) {
            local = split(argv[++i], ',');
        } else if (arg == "--mode" && i + 1 < argc) {
            mode = argv[++i];
        } else if (arg == "--settings" && i + 1 < argc) {
            settings = argv[++i];
        } else if (capture.empty() && arg.rfind("--", 0) != 0) {
            capture = arg;
        } else {
            return usage();
        }
    }
    if (local.empty() || (mode != "address" && mode != "packet") || capture.empty()) {
        return usage();
    }
    if (!settings.empty() && !std::filesystem::is_regular_file(settings)) {
        std::fprintf(stderr, "tolvane-replay: no settings file %s\n", settings.c_str());
        return 1;
    }

    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* file = pcap_open_offline(capture.c_str(), error);
    if (file == nullptr) {
        std::fprintf(stderr, "tolvane-replay: %s\n", error);
        return 1;
    }

    PcapNet unbound;
    CaptureCore core(unbound, [local] { return local; });
    core.handler.ListMode = mode == "packet";
    core.handler.resetRun();
    // The settings file feeds the address harvest as it does in the window: the catalogue,
    // undefined types, repeated addresses and the advertisement page that is never listed.
    std::unique_ptr<ProfileFile> settingsFile;
    if (!settings.empty()) {
        settingsFile = std::make_unique<ProfileFile>(settings);
        core.catalogue.set(Catalogue::load(*settingsFile));
    }
    core.harvest.load(settingsFile.get());

    size_t frames = 0;
    size_t bytes = 0;
    const auto started = std::chrono::steady_clock::now();
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(file, &header, &data) == 1) {
        core.handler.HandlePacket(data, header->caplen);
        ++frames;
        bytes += header->caplen;
        // The list views take the store's changes in batches; here nobody shows them.
        if (frames % kFramesPerBatch == 0) {
            core.store.takeEvents(CaptureList::All);
            core.store.takeEvents(CaptureList::Category);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    pcap_close(file);

    // What the rows must keep: their addresses and their payload texts, each shared text
    // counted once (the rows of one payload follow each other and show the same kept text;
    // in the packet mode the address is the payload text itself).
    size_t keptBytes = 0;
    const char* lastPayload = nullptr;
    std::string out;
    core.store.forEachRow(CaptureList::All, [&](const CaptureRowView& row) {
        const char* payload = row.data ? row.data->PacketText.data() : nullptr;
        if (row.address && row.address->data() != payload) {
            keptBytes += row.address->size();
        }
        if (payload != nullptr && payload != lastPayload) {
            keptBytes += row.data->PacketText.size();
            lastPayload = payload;
        }
        appendEscaped(out, row.caption);
        out += '\t';
        appendEscaped(out, row.direction);
        out += '\t';
        appendEscaped(out, row.address.value_or(std::string_view()));
        out += '\t';
        appendEscaped(out, row.note);
        out += '\n';
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    });
    std::fwrite(out.data(), 1, out.size(), stdout);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double peakRss = static_cast<double>(usage.ru_maxrss) * 1024.0;
    std::fprintf(stderr,
                 "frames %zu\nbytes %zu\nseconds %.3f\nframes/s %.0f\nMB/s %.1f\n"
                 "kept bytes %zu\npeak RSS %.0f\npeak RSS / kept bytes %.2f\n",
                 frames, bytes, seconds, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
                 seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0, keptBytes, peakRss,
                 keptBytes > 0 ? peakRss / static_cast<double>(keptBytes) : 0.0);
    // The process ends here: its memory goes back in one piece, without freeing row by row.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
