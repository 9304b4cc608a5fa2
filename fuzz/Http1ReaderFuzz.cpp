// Any bytes from either side of a connection through the HTTP/1.x reader, in either mode.
// Options: bit 0 plain TCP (else inside TLS), bit 1 the server speaks first, bit 2 the last
// part is lost instead of read.
#include "FuzzInput.h"
#include "tolvane/stream/Http1Reader.h"
#include "tolvane/stream/StreamSink.h"

namespace {

// Every request is an https address with a request text.
class CheckingSink : public StreamSink {
  public:
    void request(const StreamRequest& request) override {
        if (!request.address.starts_with("https://") || request.requestText.empty()) {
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
    Http1Reader reader(sink,
                       (options & 1) ? Http1Reader::Mode::PlainTcp : Http1Reader::Mode::InsideTls,
                       "fuzz.example");
    const std::vector<std::string> parts = input.parts();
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
