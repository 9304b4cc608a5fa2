// Bytes of any shape on both sides of a TLS connection, read by TlsSession with a key log
// the input brings: the first part is the key log file, each later part one delivery to
// the session, whose first byte says how (bit 0: the server's side; bit 1: a gap follows;
// bit 2: the session looks for its keys again first).
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "tolvane/stream/KeyLog.h"
#include "tolvane/stream/TlsSession.h"

namespace {

using Side = ConnectionReader::Side;

class DiscardingReader : public ConnectionReader {
  public:
    void data(Side, std::string_view) override {}
    void gap(Side) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder folder;
    FuzzInput input(data, size);
    const std::vector<std::string> parts = input.parts();

    KeyLog keyLog(folder.put("keys.log", parts.front()), std::chrono::milliseconds(0));
    StreamStats stats;
    TlsSession session(keyLog, stats, [](const TlsConnectionInfo&) {
        return std::make_unique<DiscardingReader>();
    });
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (part.empty()) {
            continue;
        }
        const auto how = static_cast<uint8_t>(part.front());
        part.remove_prefix(1);
        const Side side = (how & 1) ? Side::Server : Side::Client;
        if (how & 4) {
            session.retry();
        }
        session.data(side, part);
        if (how & 2) {
            session.gap(side);
        }
    }
    return 0;
}
