// Runs a capture file through the same frame handling a capture run uses and prints the rows
// of the capture list, so the capture path can be measured beside other tools.
//
//   tolvane-replay --local ADDR[,ADDR...] --mode address|packet [--settings FILE] CAPTURE.pcap
//
// Rows go to standard output, one a line, columns separated by TAB, with backslash, TAB,
// CR and LF inside a column written as \\, \t, \r and \n. Frames, bytes, seconds, frames per
// second and MB per second go to standard error.
#include "tolvane/harvest/CaptureCore.h"

#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

std::string escaped(const std::string& column) {
    std::string out;
    out.reserve(column.size());
    for (char c : column) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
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
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    pcap_close(file);

    std::string out;
    for (const CaptureRow& row : core.store.rows(CaptureList::All)) {
        out += escaped(row.caption) + '\t' + escaped(row.direction) + '\t' +
               escaped(row.address ? *row.address : std::string()) + '\t' + escaped(row.note) +
               '\n';
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fprintf(stderr, "frames %zu\nbytes %zu\nseconds %.3f\nframes/s %.0f\nMB/s %.1f\n", frames,
                 bytes, seconds, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
                 seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
    return 0;
}
