// The stream layer's cost per frame on the capture thread: FlowTable::segment for frames of
// connections it does not track (the table empty, and beside 1000 tracked connections), and
// for in-order segments of a tracked one.
#include "support/FrameBuilder.h"
#include "tolvane/stream/FlowTable.h"

#include <benchmark/benchmark.h>

namespace {

constexpr size_t kEthernet = 14;
constexpr size_t kSequenceAt = kEthernet + 20 + 4;  // in an IPv4 frame without options

class DiscardingReader : public ConnectionReader {
  public:
    void data(Side, std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
    void gap(Side) override {}
};

// Tracks the connections whose client port is below 20000, as a reader would take only the
// connections it recognizes.
ConnectionChoice trackLowPorts(const NewConnection& connection) {
    if (connection.senderPort() >= 20000) {
        return {};
    }
    return {std::make_unique<DiscardingReader>(), ClientSide::Sender};
}

std::vector<uint8_t> dataFrame(uint16_t clientPort, size_t payloadSize) {
    return buildFrame(FrameLayout{
        .sourcePort = clientPort, .payload = std::string(payloadSize, 'x'), .sequence = 1});
}

void give(FlowTable& table, const std::vector<uint8_t>& bytes, uint64_t timeMicros) {
    const ByteReader frame(bytes.data(), bytes.size());
    table.segment(frame, decodeFrame(frame, kEthernet), timeMicros);
}

void untrackedFrames(benchmark::State& state, int trackedConnections) {
    StreamStats stats;
    FlowTable table(trackLowPorts, stats);
    for (int i = 0; i < trackedConnections; ++i) {
        give(table, dataFrame(static_cast<uint16_t>(10000 + i), 100), 0);
    }
    std::vector<std::vector<uint8_t>> frames;
    for (uint16_t port = 30000; port < 30064; ++port) {
        frames.push_back(dataFrame(port, 1400));
    }
    const uint64_t setupLookups = table.lookups();
    size_t n = 0;
    for (auto _ : state) {
        give(table, frames[n++ % frames.size()], 0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["lookupsPerFrame"] =
        static_cast<double>(table.lookups() - setupLookups) / static_cast<double>(n);
}

void BM_UntrackedEmptyTable(benchmark::State& state) {
    untrackedFrames(state, 0);
}
void BM_UntrackedBeside1000(benchmark::State& state) {
    untrackedFrames(state, 1000);
}

void BM_TrackedInOrder(benchmark::State& state) {
    StreamStats stats;
    FlowTable table(trackLowPorts, stats);
    std::vector<uint8_t> frame = dataFrame(10000, 1400);
    uint32_t sequence = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < 4; ++i) {
            frame[kSequenceAt + i] = static_cast<uint8_t>(sequence >> (24 - 8 * i));
        }
        give(table, frame, 0);
        sequence += 1400;
        bytes += 1400;
    }
    state.SetItemsProcessed(static_cast<int64_t>(bytes / 1400));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_UntrackedEmptyTable);
BENCHMARK(BM_UntrackedBeside1000);
BENCHMARK(BM_TrackedInOrder);

}  // namespace
