#include "tolvane/stream/Http2Reader.h"

#include <algorithm>

#include "common/AsciiText.h"
#include "common/IntegerText.h"
#include "tolvane/stream/RequestAddress.h"
#include "tolvane/stream/StreamSink.h"

namespace {

constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr size_t kFrameHeaderSize = 9;

enum FrameType : uint8_t {
    kData = 0x0,
    kHeaders = 0x1,
    kRstStream = 0x3,
    kSettings = 0x4,
    kPushPromise = 0x5,
    kContinuation = 0x9,
};
enum Flag : uint8_t {
    kEndStream = 0x1,
    kAck = 0x1,
    kEndHeaders = 0x4,
    kPadded = 0x8,
    kPriority = 0x20,
};
constexpr uint16_t kSettingsHeaderTableSize = 0x1;
constexpr size_t kSettingSize = 6;
constexpr size_t kPrioritySize = 5;
constexpr size_t kPromisedStreamSize = 4;

uint32_t bigEndian(std::string_view bytes) {
    uint32_t value = 0;
    for (const char byte : bytes) {
        value = (value << 8) | static_cast<unsigned char>(byte);
    }
    return value;
}

// Frames read whole; the others are passed over as they come (DATA is decoded as it comes).
bool readWhole(uint8_t type) {
    return type == kHeaders || type == kContinuation || type == kPushPromise || type == kSettings ||
           type == kRstStream;
}

// Header text a downloader can send as it is: no line breaks or NULs smuggled into a line.
bool fitsOneLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The block's content without its padding and the fields before it: the pad length byte
// (padded frames) and whatever fixed part the frame type has. Nothing when the padding
// claims more than the frame holds.
std::optional<std::string_view> withoutPadding(std::string_view payload, bool padded,
                                               size_t fixedPart) {
    size_t padding = 0;
    if (padded) {
        if (payload.empty()) {
            return std::nullopt;
        }
        padding = static_cast<unsigned char>(payload[0]);
        payload.remove_prefix(1);
    }
    if (fixedPart + padding > payload.size()) {
        return std::nullopt;
    }
    return payload.substr(fixedPart, payload.size() - fixedPart - padding);
}

}  // namespace

Http2Reader::Http2Reader(StreamSink& sink, std::string scheme, std::string fallbackAuthority)
    : sink_(sink), scheme_(std::move(scheme)), fallbackAuthority_(std::move(fallbackAuthority)) {
    direction(Side::Client).prefaceLeft = kClientPreface.size();
}

Http2Reader::~Http2Reader() = default;

void Http2Reader::data(Side from, std::string_view bytes) {
    Direction& side = direction(from);
    while (!stopped_ && !bytes.empty()) {
        if (side.prefaceLeft > 0) {
            bytes.remove_prefix(readPreface(side, bytes));
        } else if (!side.frame) {
            const size_t taken = std::min(kFrameHeaderSize - side.pending.size(), bytes.size());
            side.pending.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if (side.pending.size() == kFrameHeaderSize) {
                frameBegun(from);
            }
        } else if (side.frame->type == kData) {
            readDataPayload(from, bytes);
        } else {
            const size_t taken = std::min<size_t>(side.payloadLeft, bytes.size());
            if (readWhole(side.frame->type)) {
                side.pending.append(bytes.substr(0, taken));
            }
            bytes.remove_prefix(taken);
            side.payloadLeft -= static_cast<uint32_t>(taken);
        }
        if (!stopped_ && side.frame && side.payloadLeft == 0 && !side.padLengthNext) {
            frameRead(from, side.pending);
        }
    }
}

void Http2Reader::gap(Side) {
    stop();
}

void Http2Reader::stop() {
    stopped_ = true;
    bodies_.clear();
    for (Direction& side : directions_) {
        side.pending.clear();
        side.block.reset();
    }
}

size_t Http2Reader::readPreface(Direction& side, std::string_view bytes) {
    const std::string_view expected =
        kClientPreface.substr(kClientPreface.size() - side.prefaceLeft);
    const size_t taken = std::min(expected.size(), bytes.size());
    if (bytes.substr(0, taken) != expected.substr(0, taken)) {
        stop();  // not HTTP/2
    }
    side.prefaceLeft -= taken;
    return taken;
}

void Http2Reader::frameBegun(Side from) {
    Direction& side = direction(from);
    const std::string_view header = side.pending;
    FrameHeader frame;
    frame.length = bigEndian(header.substr(0, 3));
    frame.type = static_cast<uint8_t>(header[3]);
    frame.flags = static_cast<uint8_t>(header[4]);
    frame.stream = bigEndian(header.substr(5, 4)) & 0x7fffffff;
    side.pending.clear();
    // A header block's frames follow one another with nothing between them.
    const bool continuesBlock = side.block.has_value();
    if ((frame.type == kContinuation) != continuesBlock ||
        (readWhole(frame.type) && frame.length > kMaxBufferedFrame)) {
        stop();
        return;
    }
    side.frame = frame;
    side.payloadLeft = frame.length;
    side.padLengthNext = frame.type == kData && (frame.flags & kPadded) != 0;
    side.padding = 0;
    if (side.padLengthNext && frame.length == 0) {
        stop();
    }
}

void Http2Reader::readDataPayload(Side from, std::string_view& bytes) {
    Direction& side = direction(from);
    if (side.padLengthNext) {
        side.padding = static_cast<unsigned char>(bytes[0]);
        bytes.remove_prefix(1);
        side.payloadLeft -= 1;
        side.padLengthNext = false;
        if (side.padding > side.payloadLeft) {
            stop();
        }
        return;
    }
    // The padding is the frame's last bytes: what lies before it is content.
    const uint32_t contentLeft =
        side.payloadLeft > side.padding ? side.payloadLeft - side.padding : 0;
    const size_t taken =
        std::min<size_t>(contentLeft > 0 ? contentLeft : side.payloadLeft, bytes.size());
    if (contentLeft > 0 && from == Side::Server) {
        if (const auto body = bodies_.find(side.frame->stream); body != bodies_.end()) {
            body->second->feed(bytes.substr(0, taken));
        }
    }
    bytes.remove_prefix(taken);
    side.payloadLeft -= static_cast<uint32_t>(taken);
}

void Http2Reader::frameRead(Side from, std::string_view payload) {
    Direction& side = direction(from);
    const FrameHeader frame = *side.frame;
    side.frame.reset();
    switch (frame.type) {
        case kData:
            if (from == Side::Server && (frame.flags & kEndStream)) {
                bodyEnded(frame.stream);
            }
            break;
        case kHeaders:
            headersRead(from, frame, payload);
            break;
        case kContinuation:
            if (frame.stream != side.block->stream) {
                stop();
                break;
            }
            blockFragment(from, payload, (frame.flags & kEndHeaders) != 0);
            break;
        case kPushPromise:
            pushPromiseRead(from, frame, payload);
            break;
        case kSettings:
            settingsRead(from, frame, payload);
            break;
        case kRstStream:
            bodyEnded(frame.stream);
            break;
        default:
            break;
    }
    if (!stopped_) {
        side.pending.clear();
    }
}

void Http2Reader::headersRead(Side from, const FrameHeader& frame, std::string_view payload) {
    const std::optional<std::string_view> fragment = withoutPadding(
        payload, frame.flags & kPadded, (frame.flags & kPriority) ? kPrioritySize : 0);
    if (!fragment || frame.stream == 0) {
        stop();
        return;
    }
    HeaderBlock& block = direction(from).block.emplace(HeaderBlock{});
    block.stream = frame.stream;
    block.endsStream = (frame.flags & kEndStream) != 0;
    blockFragment(from, *fragment, (frame.flags & kEndHeaders) != 0);
}

void Http2Reader::pushPromiseRead(Side from, const FrameHeader& frame, std::string_view payload) {
    const std::optional<std::string_view> fragment =
        withoutPadding(payload, frame.flags & kPadded, kPromisedStreamSize);
    if (!fragment || from != Side::Server || frame.stream == 0) {
        stop();
        return;
    }
    // A pushed request is decoded only to keep the server's HPACK table in step.
    HeaderBlock& block = direction(from).block.emplace(HeaderBlock{});
    block.stream = frame.stream;
    block.promise = true;
    blockFragment(from, *fragment, (frame.flags & kEndHeaders) != 0);
}

void Http2Reader::settingsRead(Side from, const FrameHeader& frame, std::string_view payload) {
    if (frame.flags & kAck) {
        // The acknowledging side encodes its header blocks for the other side's new table
        // size from here on.
        auto& announced = opposite(from).unacknowledgedTableSizes;
        if (!announced.empty()) {
            const std::optional<uint32_t> tableSize = announced.front();
            announced.pop_front();
            if (tableSize && !direction(from).inflater.changeTableSize(*tableSize)) {
                stop();
            }
        }
        return;
    }
    if (payload.size() % kSettingSize != 0) {
        stop();
        return;
    }
    std::optional<uint32_t> tableSize;
    for (size_t at = 0; at < payload.size(); at += kSettingSize) {
        if (bigEndian(payload.substr(at, 2)) == kSettingsHeaderTableSize) {
            tableSize = bigEndian(payload.substr(at + 2, 4));
        }
    }
    auto& announced = direction(from).unacknowledgedTableSizes;
    announced.push_back(tableSize);
    if (announced.size() > kMaxUnacknowledgedSettings) {
        stop();
    }
}

void Http2Reader::blockFragment(Side from, std::string_view fragment, bool last) {
    HeaderBlock& block = *direction(from).block;
    block.compressedSize += fragment.size();
    const bool decoded =
        block.compressedSize <= kMaxHeaderBlock &&
        direction(from).inflater.feed(
            fragment, last, [&block](std::string_view name, std::string_view value) {
                block.decodedSize += name.size() + value.size() + kFieldOverhead;
                if (block.decodedSize <= kMaxHeaderList) {
                    block.fields.emplace_back(name, value);
                }
            });
    if (!decoded) {
        stop();
        return;
    }
    if (!last) {
        return;
    }
    const HeaderBlock complete = std::move(*direction(from).block);
    direction(from).block.reset();
    if (complete.promise || complete.decodedSize > kMaxHeaderList) {
        return;
    }
    if (from == Side::Client) {
        requestRead(complete);
    } else {
        responseRead(complete);
    }
}

void Http2Reader::requestRead(const HeaderBlock& block) {
    std::string_view method, scheme = scheme_, authority, path, host;
    bool hasMethod = false;
    std::string cookie;
    for (const auto& [name, value] : block.fields) {
        if (!fitsOneLine(name) || !fitsOneLine(value)) {
            return;
        }
        if (name == ":method") {
            method = value;
            hasMethod = true;
        } else if (name == ":scheme") {
            scheme = value;
        } else if (name == ":authority") {
            authority = value;
        } else if (name == ":path") {
            path = value;
        } else if (name == "host") {
            host = value;
        } else if (name == "cookie") {
            // HTTP/2 may split the cookies over several fields; HTTP/1.1 sends them on one line.
            cookie.append(cookie.empty() ? "" : "; ").append(value);
        }
    }
    // A second header block on a stream (trailers) has no :method; CONNECT has no path; other
    // schemes are no address to fetch.
    if (!hasMethod || !path.starts_with('/') || path.find(' ') != std::string_view::npos ||
        (scheme != "https" && scheme != "http")) {
        return;
    }
    if (authority.empty()) {
        authority = host.empty() ? std::string_view(fallbackAuthority_) : host;
    }
    StreamRequest request;
    request.address = requestaddress::address(scheme, authority, path);
    std::string& text = request.requestText;
    text.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    text.append("Host: ").append(authority).append("\r\n");
    bool cookieWritten = false;
    for (const auto& [name, value] : block.fields) {
        if (name.starts_with(':') || name == "host" || (name == "cookie" && cookieWritten)) {
            continue;
        }
        const bool isCookie = name == "cookie";
        cookieWritten = cookieWritten || isCookie;
        text.append(name).append(": ").append(isCookie ? cookie : value).append("\r\n");
    }
    text.append("\r\n");
    sink_.request(request);
}

void Http2Reader::responseRead(const HeaderBlock& block) {
    std::string_view status, contentType, contentEncoding;
    for (const auto& [name, value] : block.fields) {
        if (name == ":status") {
            status = value;
        } else if (name == "content-type") {
            contentType = value;
        } else if (name == "content-encoding") {
            contentEncoding = value;
        }
    }
    const uint64_t code = integertext::parseDecimal(status).value_or(0);
    // Interim answers (1xx) and trailers (no :status) leave the body as it is.
    if (code >= 200 && BodyDecoder::isTextType(contentType) && !block.endsStream) {
        if (bodies_.size() >= kMaxBodies && !bodies_.contains(block.stream)) {
            bodies_.erase(bodies_.begin());
        }
        bodies_[block.stream] = std::make_unique<BodyDecoder>(BodyDecoder::Framing::UntilClose, 0,
                                                              contentEncoding, &sink_);
    }
    if (block.endsStream) {
        bodyEnded(block.stream);
    }
}
