#include "tolvane/stream/Http1Reader.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/AsciiText.h"
#include "common/IntegerText.h"
#include "tolvane/stream/RequestAddress.h"
#include "tolvane/stream/StreamSink.h"

namespace {

// Where the blank line ending a message head ends, searching for line feeds from `from`; npos
// while it has not come. Bare line feeds are taken as line ends, as servers take them.
size_t headEnd(std::string_view head, size_t from) {
    for (size_t lineFeed = head.find('\n', from); lineFeed != std::string_view::npos;
         lineFeed = head.find('\n', lineFeed + 1)) {
        const std::string_view after = head.substr(lineFeed + 1);
        if (after.starts_with('\n')) {
            return lineFeed + 2;
        }
        if (after.starts_with("\r\n")) {
            return lineFeed + 3;
        }
    }
    return std::string_view::npos;
}

std::string_view nextWord(std::string_view& line) {
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return word;
}

enum class Length { None, Counted, Chunked, UntilClose, Invalid };

}  // namespace

// A message head taken apart: the start line's three parts and the header fields, all views
// into the head's text.
struct Http1Reader::Head {
    std::string_view first, second, third;
    std::vector<std::pair<std::string_view, std::string_view>> fields;

    explicit Head(std::string_view text) {
        size_t lineEnd = text.find('\n');
        std::string_view startLine = trimBlanksView(text.substr(0, lineEnd));
        first = nextWord(startLine);
        second = nextWord(startLine);
        third = startLine;
        while (lineEnd != std::string_view::npos) {
            const size_t lineStart = lineEnd + 1;
            lineEnd = text.find('\n', lineStart);
            const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                fields.emplace_back(line.substr(0, colon), trimBlanksView(line.substr(colon + 1)));
            }
        }
    }

    std::optional<std::string_view> field(std::string_view lowerName) const {
        for (const auto& [name, value] : fields) {
            if (equalsLowerAscii(name, lowerName)) {
                return value;
            }
        }
        return std::nullopt;
    }

    // How the body after this head is framed when it has one.
    Length length(Length withoutLength) const {
        if (const auto coding = field("transfer-encoding")) {
            const std::string codings = lowerAscii(*coding);
            const size_t lastComma = codings.rfind(',');
            const std::string_view last = trimBlanksView(std::string_view(codings).substr(
                lastComma == std::string::npos ? 0 : lastComma + 1));
            return last == "chunked" ? Length::Chunked : withoutLength;
        }
        if (const auto count = field("content-length")) {
            const std::optional<uint64_t> value = integertext::parseDecimal(*count);
            return !value ? Length::Invalid : *value == 0 ? Length::None : Length::Counted;
        }
        return withoutLength;
    }

    uint64_t contentLength() const {
        return integertext::parseDecimal(field("content-length").value_or("")).value_or(0);
    }
};

Http1Reader::Http1Reader(StreamSink& sink, Mode mode, std::string fallbackAuthority)
    : sink_(sink), mode_(mode), fallbackAuthority_(std::move(fallbackAuthority)) {}

Http1Reader::~Http1Reader() = default;

void Http1Reader::data(Side from, std::string_view bytes) {
    Direction& side = direction(from);
    while (!side.stopped && !bytes.empty()) {
        if (side.body) {
            bytes.remove_prefix(side.body->feed(bytes));
            if (side.body->broken()) {
                stopConnection();
            } else if (side.body->ended()) {
                side.body.reset();
            }
            continue;
        }
        if (side.head.empty()) {
            // Blank lines between messages are allowed and skipped.
            const size_t start = bytes.find_first_not_of("\r\n");
            bytes.remove_prefix(start == std::string_view::npos ? bytes.size() : start);
            if (bytes.empty()) {
                return;
            }
        }
        const size_t before = side.head.size();
        side.head.append(bytes.substr(0, kMaxHead + 1 - before));
        const size_t end = headEnd(side.head, std::max<size_t>(before, 2) - 2);
        if (end == std::string::npos) {
            if (side.head.size() > kMaxHead) {
                stopConnection();
            }
            return;
        }
        bytes.remove_prefix(end - before);
        side.head.resize(end);
        const std::string headText = std::move(side.head);
        side.head.clear();
        if (!headRead(from, headText)) {
            side.stopped = true;
        }
    }
}

void Http1Reader::gap(Side) {
    // A lost piece of either side loses the pairing of requests with answers.
    stopConnection();
}

void Http1Reader::stopConnection() {
    for (Direction& side : directions_) {
        side.stopped = true;
        side.head.clear();
        side.body.reset();
    }
    pendingMethods_.clear();
}

bool Http1Reader::headRead(Side from, std::string_view headText) {
    const Head head(headText);
    return from == Side::Client ? requestRead(head, headText) : responseRead(head);
}

bool Http1Reader::requestRead(const Head& head, std::string_view headText) {
    if (!head.third.starts_with("HTTP/1.") || pendingMethods_.size() >= kMaxPendingRequests) {
        return false;
    }
    pendingMethods_.emplace_back(head.first);
    if (mode_ == Mode::InsideTls && head.second.starts_with('/')) {
        emitRequest(head, headText);
    }
    // A request without a length has no body.
    switch (head.length(Length::None)) {
        case Length::Invalid:
            return false;
        case Length::Counted:
            direction(Side::Client).body = std::make_unique<BodyDecoder>(
                BodyDecoder::Framing::Length, head.contentLength(), "", nullptr);
            break;
        case Length::Chunked:
            direction(Side::Client).body =
                std::make_unique<BodyDecoder>(BodyDecoder::Framing::Chunked, 0, "", nullptr);
            break;
        default:
            break;
    }
    return true;
}

bool Http1Reader::responseRead(const Head& head) {
    const std::optional<uint64_t> status = integertext::parseDecimal(head.second);
    if (!head.first.starts_with("HTTP/1.") || !status || *status < 100 || *status > 999) {
        return false;
    }
    if (*status == 101) {
        // The connection leaves HTTP/1 (a WebSocket, an upgrade to h2c).
        stopConnection();
        return true;
    }
    if (*status < 200) {
        return true;  // an interim answer; the final one follows
    }
    // Reading may begin at an answer whose request it never saw: taken as a GET.
    std::string method = "GET";
    if (!pendingMethods_.empty()) {
        method = std::move(pendingMethods_.front());
        pendingMethods_.pop_front();
    }
    if (method == "CONNECT" && *status < 300) {
        stopConnection();  // a tunnel: what follows is not HTTP
        return true;
    }
    if (method == "HEAD" || *status == 204 || *status == 304) {
        return true;
    }
    const std::string_view contentType = head.field("content-type").value_or("");
    const std::string_view contentEncoding = head.field("content-encoding").value_or("");
    const bool coded =
        ContentDecoder::codingOf(contentEncoding) != ContentDecoder::Coding::Identity;
    const bool wanted = BodyDecoder::isTextType(contentType) && (mode_ == Mode::InsideTls || coded);
    StreamSink* textSink = wanted ? &sink_ : nullptr;
    std::unique_ptr<BodyDecoder>& body = direction(Side::Server).body;
    switch (head.length(Length::UntilClose)) {
        case Length::Invalid:
            return false;
        case Length::None:
            break;
        case Length::Counted:
            body = std::make_unique<BodyDecoder>(BodyDecoder::Framing::Length, head.contentLength(),
                                                 contentEncoding, textSink);
            break;
        case Length::Chunked:
            body = std::make_unique<BodyDecoder>(BodyDecoder::Framing::Chunked, 0, contentEncoding,
                                                 textSink);
            break;
        case Length::UntilClose:
            body = std::make_unique<BodyDecoder>(BodyDecoder::Framing::UntilClose, 0,
                                                 contentEncoding, textSink);
            break;
    }
    return true;
}

void Http1Reader::emitRequest(const Head& head, std::string_view headText) {
    const std::optional<std::string_view> host = head.field("host");
    const std::string_view authority =
        host && !host->empty() ? *host : std::string_view(fallbackAuthority_);
    StreamRequest request;
    request.address = requestaddress::address("https", authority, head.second);
    request.requestText = headText;
    if (!host) {
        // A downloader needs the Host line HTTP/1.0 requests may leave out.
        request.requestText.insert(headText.find('\n') + 1, "Host: " + fallbackAuthority_ + "\r\n");
    }
    sink_.request(request);
}
