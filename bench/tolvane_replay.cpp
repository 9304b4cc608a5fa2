// Runs a capture file through the same reading and frame handling that "打开抓包文件…" uses
// (a reader thread feeding the harvest through a bounded queue) and prints the rows of the
// capture list, so the capture path can be measured beside other tools.
//
//   tolvane-replay [--local ADDR[,ADDR...]] --mode address|packet [--settings FILE]
//                  [--endpoint] [--keylog FILE] CAPTURE.pcap
//
// Without --local the local addresses are decided from the file's frames as the window
// decides them.
// Rows go to standard output, one a line (see ReplayRows.h); with --endpoint each row ends
// with the endpoint ("address:port", "[address]:port" for IPv6) of the frame that made it.
// With --keylog, TLS connections are read with the secrets of that key log file. Frames, bytes,
// seconds, frames per second, MB per second, the bytes the rows must keep and the peak resident
// size go to standard error.
#include "ReplayRows.h"
#include "tolvane/capture/CaptureFileReader.h"
#include "tolvane/capture/FileLocalAddresses.h"
#include "tolvane/harvest/FileHarvest.h"

#include <sys/resource.h>

#include <array>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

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
        "usage: tolvane-replay [--local ADDR[,ADDR...]] --mode address|packet [--settings FILE] "
        "[--endpoint] [--keylog FILE] CAPTURE.pcap\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> local;
    std::string mode;
    std::string settings;
    std::string capture;
    bool endpoints = false;
    std::string keyLog;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--local" && i + 1 < argc) {
            local = split(argv[++i], ',');
        } else if (arg == "--mode" && i + 1 < argc) {
            mode = argv[++i];
        } else if (arg == "--settings" && i + 1 < argc) {
            settings = argv[++i];
        } else if (arg == "--endpoint") {
            endpoints = true;
        } else if (arg == "--keylog" && i + 1 < argc) {
            keyLog = argv[++i];
        } else if (capture.empty() && arg.rfind("--", 0) != 0) {
            capture = arg;
        } else {
            return usage();
        }
    }
    if ((mode != "address" && mode != "packet") || capture.empty()) {
        return usage();
    }
    if (!settings.empty() && !std::filesystem::is_regular_file(settings)) {
        std::fprintf(stderr, "tolvane-replay: no settings file %s\n", settings.c_str());
        return 1;
    }

    PcapNet pcap;
    if (!pcap.bind() || !pcap.readsFiles()) {
        std::fprintf(stderr, "tolvane-replay: the capture library cannot read files\n");
        return 1;
    }
    CaptureFileReader reader(pcap);
    if (reader.open(capture) != CaptureFileReader::OpenResult::Opened) {
        std::fprintf(stderr, "tolvane-replay: %s is not a capture file\n", capture.c_str());
        return 1;
    }
    if (local.empty()) {
        local = fileLocalAddresses(reader.firstFrames(), GetIPList());
    }

    CaptureCore core(pcap, [local] { return local; });
    core.handler.ListMode = mode == "packet";
    core.streams.setKeyLogFile(keyLog);
    core.handler.resetRun();
    replayrows::loadSettings(core, settings);

    const auto started = std::chrono::steady_clock::now();
    {
        FileHarvest steps(core.handler, core.extractor, core.store);
        reader.startReading(steps);
        // The list views take the store's changes in batches; here nobody shows them.
        reader.harvest([&core] {
            core.store.takeEvents(CaptureList::All);
            core.store.takeEvents(CaptureList::Category);
        });
    }
    // Connections still open give up what they hold, as at the end of a capture run.
    core.streams.clear();
    const size_t frames = reader.framesHarvested();
    const size_t bytes = reader.capturedBytesHarvested();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const size_t keptBytes = replayrows::write(core.store, stdout, endpoints);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double peakRss = static_cast<double>(usage.ru_maxrss) * 1024.0;
    std::fprintf(stderr,
                 "frames %zu\nbytes %zu\nseconds %.3f\nframes/s %.0f\nMB/s %.1f\n"
                 "kept bytes %zu\npeak RSS %.0f\npeak RSS / kept bytes %.2f\n"
                 "encrypted connections %llu\nwithout key %llu\nrecords not authentic %llu\n",
                 frames, bytes, seconds, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
                 seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0, keptBytes, peakRss,
                 keptBytes > 0 ? peakRss / static_cast<double>(keptBytes) : 0.0,
                 static_cast<unsigned long long>(core.streams.stats.encryptedConnections),
                 static_cast<unsigned long long>(core.streams.stats.connectionsWithoutKey),
                 static_cast<unsigned long long>(core.streams.stats.recordsNotAuthentic));
    // The process ends here: its memory goes back in one piece, without freeing row by row.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
