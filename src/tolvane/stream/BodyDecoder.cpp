#include "tolvane/stream/BodyDecoder.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/AsciiText.h"
#include "tolvane/stream/StreamSink.h"

namespace {

constexpr std::array<std::string_view, 11> kTextTypes = {
    "application/javascript", "application/x-javascript",
    "application/ecmascript", "application/json",
    "application/xml",        "application/xhtml+xml",
    "application/x-mpegurl",  "application/vnd.apple.mpegurl",
    "audio/mpegurl",          "audio/x-mpegurl",
    "application/dash+xml",
};

// Bytes that end an address in a page, a script or a playlist.
constexpr std::string_view kAddressEnds = " \t\r\n\"'<>";

}  // namespace

bool BodyDecoder::isTextType(std::string_view contentType) {
    const std::string type =
        lowerAscii(trimBlanksView(contentType.substr(0, contentType.find(';'))));
    return type.starts_with("text/") || type.ends_with("+json") || type.ends_with("+xml") ||
           std::find(kTextTypes.begin(), kTextTypes.end(), type) != kTextTypes.end();
}

BodyDecoder::BodyDecoder(Framing framing, uint64_t length, std::string_view contentEncoding,
                         StreamSink* textSink)
    : framing_(framing), lengthLeft_(length), textSink_(textSink) {
    const std::optional<ContentDecoder::Coding> coding = ContentDecoder::codingOf(contentEncoding);
    if (textSink != nullptr && coding) {
        content_ = std::make_unique<ContentDecoder>(
            *coding, kMaxTextPerBody, [this](std::string_view text) { handOn(text); });
    }
}

BodyDecoder::~BodyDecoder() {
    if (!heldBack_.empty()) {
        textSink_->bodyText(heldBack_);
    }
}

size_t BodyDecoder::feed(std::string_view bytes) {
    switch (framing_) {
        case Framing::Length: {
            const auto taken = static_cast<size_t>(
                std::min<uint64_t>(lengthLeft_, static_cast<uint64_t>(bytes.size())));
            lengthLeft_ -= taken;
            decode(bytes.substr(0, taken));
            return taken;
        }
        case Framing::Chunked:
            return chunked_.feed(bytes, [this](std::string_view data) { decode(data); });
        case Framing::UntilClose:
            decode(bytes);
            return bytes.size();
    }
    return 0;
}

bool BodyDecoder::ended() const {
    switch (framing_) {
        case Framing::Length:
            return lengthLeft_ == 0;
        case Framing::Chunked:
            return chunked_.ended();
        case Framing::UntilClose:
            return false;
    }
    return false;
}

void BodyDecoder::handOn(std::string_view text) {
    // A scan of each piece on its own would miss an address cut between two pieces: the text
    // after the piece's last byte that cannot be inside an address waits for the next one.
    const size_t lastEnd = text.find_last_of(kAddressEnds);
    size_t handed = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (heldBack_.size() + text.size() - handed > kMaxHeldBack) {
        handed = text.size();  // longer than any address: nothing to wait for
    }
    if (handed > 0 && heldBack_.empty()) {
        textSink_->bodyText(text.substr(0, handed));
    } else if (handed > 0) {
        heldBack_.append(text.substr(0, handed));
        textSink_->bodyText(heldBack_);
        heldBack_.clear();
    }
    heldBack_.append(text.substr(handed));
}

void BodyDecoder::decode(std::string_view bytes) {
    if (content_ && !content_->stopped()) {
        content_->feed(bytes);
    }
}
