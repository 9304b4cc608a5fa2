// Any bytes as a response body, in pieces, under every framing and content coding.
// Options: the framing (length, chunked, until close) and the coding (none, gzip, deflate, br);
// a second byte is the length for a length-framed body, in hundreds of bytes.
#include <array>

#include "FuzzInput.h"
#include "tolvane/stream/BodyDecoder.h"
#include "tolvane/stream/StreamSink.h"

namespace {

class BoundCheckingSink : public StreamSink {
  public:
    void request(const StreamRequest&) override {}
    void bodyText(std::string_view text) override {
        size_ += text.size();
        if (size_ > BodyDecoder::kMaxTextPerBody) {
            __builtin_trap();
        }
    }

  private:
    size_t size_ = 0;
};

constexpr std::array<const char*, 4> kCodings = {"", "gzip", "deflate", "br"};
constexpr std::array<BodyDecoder::Framing, 3> kFramings = {
    BodyDecoder::Framing::Length, BodyDecoder::Framing::Chunked, BodyDecoder::Framing::UntilClose};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t options = input.option();
    const uint64_t length = uint64_t{input.option()} * 100;
    BoundCheckingSink sink;
    BodyDecoder decoder(kFramings[(options & 3) % kFramings.size()], length,
                        kCodings[(options >> 2) & 3], &sink);
    for (const std::string& part : input.parts()) {
        if (decoder.ended() || decoder.broken()) {
            break;
        }
        if (decoder.feed(part) > part.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
