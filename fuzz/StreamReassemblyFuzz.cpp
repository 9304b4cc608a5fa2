// Frames of any shape through a connection table that tracks every connection, with bounds
// small enough that the fuzzer reaches them. Each part is one frame behind a byte that says
// how many seconds of capture time passed before it, so idle connections are swept too.
// The readers and the table check what the reassembly promises after every frame.
#include "FuzzInput.h"
#include "tolvane/stream/FlowTable.h"

#include <cstdlib>
#include <memory>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A reader that holds the reassembly to its promises: no empty data, and nothing handed
// over once its connection was forgotten (the reader is gone by then, which the address
// sanitizer catches).
class CheckingReader : public ConnectionReader {
  public:
    void data(Side, std::string_view bytes) override { check(!bytes.empty()); }
    void gap(Side) override {}
};

ClientSide clientFrom(uint8_t choice) {
    switch (choice % 3) {
        case 0:
            return ClientSide::Opener;
        case 1:
            return ClientSide::Sender;
        default:
            return ClientSide::Receiver;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t options = input.option();
    FlowLimits limits;
    limits.connections = 1 + (options & 7);
    limits.heldBytesPerDirection = 64;
    limits.heldPiecesPerDirection = 4;
    limits.heldBytesTotal = 160;
    limits.idleMicros = 10'000'000;
    StreamStats stats;
    FlowTable table(
        [choice = static_cast<uint8_t>(options >> 3)](const NewConnection& connection) {
            check(!connection.payload().empty());
            return ConnectionChoice{std::make_unique<CheckingReader>(), clientFrom(choice)};
        },
        stats, limits);

    uint64_t timeMicros = 0;
    for (const std::string& part : input.parts()) {
        if (part.empty()) {
            continue;
        }
        timeMicros += static_cast<uint64_t>(static_cast<uint8_t>(part[0])) * 1'000'000;
        const ByteReader frame(reinterpret_cast<const uint8_t*>(part.data()) + 1, part.size() - 1);
        table.segment(frame, decodeFrame(frame, 14), timeMicros);
        check(table.size() <= limits.connections);
        check(table.heldBytes() <= limits.heldBytesTotal);
        check(stats.trackedConnections == table.size());
    }
    table.clear();
    check(table.heldBytes() == 0 && stats.trackedConnections == 0);
    return 0;
}
