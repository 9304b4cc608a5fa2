// HandlePacket alone, in both work modes, on a mix of frames.
#include "support/FrameBuilder.h"
#include "tolvane/harvest/CaptureCore.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<std::vector<uint8_t>> mixedFrames() {
    const std::string request =
        "GET /music/a.mp3 HTTP/1.1\r\nHost: media.example\r\nUser-Agent: bench\r\n\r\n";
    std::string page = "HTTP/1.1 200 OK\r\n\r\n";
    for (int i = 0; i < 20; ++i) {
        page += "<a href=\"http://media.example/dir/" + std::to_string(i) + ".mp3\">x</a>";
    }
    return {
        buildFrame(FrameLayout{.payload = request}),
        buildFrame(FrameLayout{.source = "10.0.0.1",
                               .destination = "192.168.1.10",
                               .sourcePort = 80,
                               .payload = page}),
        buildFrame(FrameLayout{.padTo = 60}),
        buildFrame(FrameLayout{.protocol = 17, .destinationPort = 53, .payload = "query bytes"}),
    };
}

void handleFrames(benchmark::State& state, bool packetMode) {
    PcapNet unbound;
    CaptureCore core(unbound, [] { return std::vector<std::string>{"192.168.1.10"}; });
    core.queue.setExtractor([](const SharedText& payload, const std::string&, bool) {
        benchmark::DoNotOptimize(payload->size());
    });
    core.handler.ListMode = packetMode;
    const auto frames = mixedFrames();
    size_t bytes = 0;
    size_t n = 0;
    for (auto _ : state) {
        const auto& frame = frames[n++ % frames.size()];
        core.handler.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()));
        bytes += frame.size();
        if ((n & 0xFFFF) == 0) {
            state.PauseTiming();
            core.store.clear(CaptureList::All);  // keeps memory bounded over long runs
            core.store.takeEvents(CaptureList::All);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_HandlePacketAddressMode(benchmark::State& state) {
    handleFrames(state, false);
}
void BM_HandlePacketPacketMode(benchmark::State& state) {
    handleFrames(state, true);
}

BENCHMARK(BM_HandlePacketAddressMode);
BENCHMARK(BM_HandlePacketPacketMode);

}  // namespace
