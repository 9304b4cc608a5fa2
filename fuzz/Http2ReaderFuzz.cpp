// Any bytes from either side of a connection through the HTTP/2 reader.
// Options: bit 0 the client preface is put before the first part, bit 1 the server speaks first,
// bit 2 the last part is lost instead of read.
#include "FuzzInput.h"
#include "tolvane/stream/Http2Reader.h"
#include "tolvane/stream/StreamSink.h"

namespace {

// Every request text is one request: its lines end in CR LF, its end is the first blank line.
class CheckingSink : public StreamSink {
  public:
    void request(const StreamRequest& request) override {
        const std::string& text = request.requestText;
        if (text.find("\r\n\r\n") != text.size() - 4 || !request.address.starts_with("http")) {
            __builtin_trap();
        }
    }
    void bodyText(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t options = input.option();
    CheckingSink sink;
    Http2Reader reader(sink, "https", "fuzz.example");
    std::vector<std::string> parts = input.parts();
    if (options & 1) {
        // Past the preface at once, so the fuzzer spends its time on frames.
        parts[(options & 2) && parts.size() > 1 ? 1 : 0].insert(0,
                                                                "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool client = (i % 2 == 0) != ((options & 2) != 0);
        const auto side = client ? ConnectionReader::Side::Client : ConnectionReader::Side::Server;
        if ((options & 4) && i + 1 == parts.size()) {
            reader.gap(side);
        } else {
            reader.data(side, parts[i]);
        }
    }
    return 0;
}
