#include "Extractor.h"

#include "common/AsciiText.h"
#include "common/ByteSearch.h"
#include "tolvane/capture/FrameText.h"

#include <algorithm>

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void cutAt(std::string_view& text, size_t position) {
    if (position != std::string_view::npos) {
        text = text.substr(0, position);
    }
}

thread_local AddressFinds* threadFinds = nullptr;

constexpr size_t kSchemeWindow = 6;
constexpr size_t kMinAddressLength = 10;

// Where the addresses of one payload end: the first carriage return, zero-byte mark or one of
// " < > * | ' at or after a position. Positions asked for only grow, so the payload is read
// once however many "://" it holds.
class AddressEnds {
  public:
    explicit AddressEnds(std::string_view text) : text_(text) {}

    size_t from(size_t start) {
        if (next_ < start) {
            next_ = start;
            while ((next_ = findFirstOf<'\r', '"', '<', '>', '*', '|', '\'', kMarkLead>(
                        text_, next_)) != std::string_view::npos &&
                   text_[next_] == kMarkLead && !markAt(next_)) {
                ++next_;
            }
            if (next_ == std::string_view::npos) {
                next_ = std::max(start, text_.size());
            }
        }
        return next_;
    }

  private:
    static constexpr char kMarkLead = frametext::kZeroByteMark[0];

    bool markAt(size_t at) const {
        return at + 1 < text_.size() && text_[at + 1] == frametext::kZeroByteMark[1];
    }

    std::string_view text_;
    size_t next_ = 0;
};

// The scheme: the longest run at the end of the six characters before "://" (lower-cased,
// or the payload's first six when fewer precede it) whose bytes lie in 0x60 to 0x7A. Written
// over scheme, whose room is kept from one "://" to the next.
void schemeBefore(std::string_view text, size_t colon, std::string& scheme) {
    const std::string_view window = colon >= kSchemeWindow
                                        ? text.substr(colon - kSchemeWindow, kSchemeWindow)
                                        : text.substr(0, kSchemeWindow);
    size_t start = window.size();
    while (start > 0 && lowerAsciiByte(window[start - 1]) >= 0x60 &&
           lowerAsciiByte(window[start - 1]) <= 0x7A) {
        --start;
    }
    scheme.clear();
    for (const char c : window.substr(start)) {
        scheme += lowerAsciiByte(c);
    }
}

// The first rules of an address's cleaning, for one that holds a blank, "#" or "?": an RTSP
// request's tail, a fragment or blank after the extension, and what follows the query.
void cutQueryAndTail(std::string_view& a) {
    if (const size_t blank = findLast(a, ' ');
        blank != std::string_view::npos && containsLowerAscii(a.substr(blank), "rtsp/")) {
        a = a.substr(0, blank);
    }
    // The text from the last "." as it is now decides the next two rules.
    const size_t dot = findLast(a, '.');
    const std::string_view x = dot == std::string_view::npos ? std::string_view() : a.substr(dot);
    const bool xHoldsHash = contains(x, "#");
    const bool xHoldsBlank = contains(x, " ");
    if (xHoldsHash) {
        cutAt(a, a.find('#'));
    }
    if (xHoldsBlank) {
        cutAt(a, a.find(' '));
    }
    if (const size_t question = a.find('?'); question != std::string_view::npos) {
        cutAt(a, a.find('/', question));
    }
}

// Where a request's method ends in its text, as 1-based positions: the first "ET " (of GET),
// or when there is none the first "OST " (of POST); 0 when neither is there. One look along
// the text for "T " finds both.
size_t methodPosition(std::string_view text) {
    size_t firstPost = 0;
    for (size_t t = text.find("T "); t != std::string_view::npos; t = text.find("T ", t + 1)) {
        if (t >= 1 && text[t - 1] == 'E') {
            return t;
        }
        if (firstPost == 0 && t >= 2 && text[t - 1] == 'S' && text[t - 2] == 'O') {
            firstPost = t - 1;
        }
    }
    return firstPost;
}

bool hostHoldsHighBytes(std::string_view rest) {
    const std::string_view host = rest.substr(0, rest.find('/'));
    return std::any_of(host.begin(), host.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The host part of an address for the endpoint "[address]:port": the port is left out when
// it is HTTP's own.
std::string hostOfEndpoint(std::string_view endpoint) {
    constexpr std::string_view kHttpPort = ":80";
    if (endpoint.ends_with(kHttpPort)) {
        endpoint.remove_suffix(kHttpPort.size());
    }
    return std::string(endpoint);
}

}  // namespace

size_t FindFrom(std::string_view sub, std::string_view text, long start) {
    const size_t from = start < 1 ? 0 : static_cast<size_t>(start - 1);
    if (from > text.size()) {
        return 0;
    }
    const size_t found = text.find(sub, from);
    return found == std::string_view::npos ? 0 : found + 1;
}

Extractor::Extractor(CaptureStore& store, const CatalogueHolder& catalogue,
                     const HarvestSettings& settings, PayloadSkewState& payloadSkew)
    : lister_(store, settings),
      catalogue_(catalogue),
      settings_(settings),
      payloadSkew_(payloadSkew) {}

void Extractor::setThreadFinds(AddressFinds* finds) {
    threadFinds = finds;
}

AddressFinds& Extractor::finds() {
    return threadFinds != nullptr ? *threadFinds : lister_;
}

void Extractor::Searchs(const QueuedPayload& payload, const std::string& endpoint, bool outgoing) {
    const std::string_view text = payload.text();
    const size_t k = methodPosition(text);
    const CatalogueHolder::Snapshot& catalogue = catalogue_.current();
    bool requestLineForm = k != 0 && FindFrom("\r", text, 3) != 0;
    bool hostFromEndpoint = false;
    if (requestLineForm && !containsLowerAscii(text, "host:")) {
        // A request this machine sends over IPv6 without a Host line names its server by the
        // address it goes to; over IPv4 such a request lists nothing, as it always has.
        hostFromEndpoint = outgoing && endpoint.starts_with('[');
        requestLineForm = hostFromEndpoint;
    }
    if (requestLineForm) {
        requestLine(payload, catalogue, endpoint, k, hostFromEndpoint);
    } else {
        scanOrHandOn({text, endpoint, outgoing}, catalogue);
    }
}

void Extractor::requestLine(const QueuedPayload& payload,
                            const CatalogueHolder::Snapshot& catalogue, const std::string& endpoint,
                            size_t k, bool hostFromEndpoint) {
    const std::string_view text = payload.text();
    // The request line, from the method's first letter up to the carriage return.
    const size_t c = FindFrom("\r", text, static_cast<long>(k));
    const size_t lineStart = k >= 2 ? k - 2 : 0;
    const std::string_view line =
        c > k ? text.substr(lineStart, c - 1 - lineStart) : std::string_view();

    std::string address;
    if (contains(line, "://")) {
        const size_t firstBlank = line.find(' ');
        const size_t lastBlank = line.rfind(' ');
        if (firstBlank != std::string_view::npos && lastBlank > firstBlank) {
            address = trimBlanks(line.substr(firstBlank + 1, lastBlank - firstBlank - 1));
        }
    } else {
        // A target that is not a path ("*", or none at all) names no file: nothing is listed,
        // rather than an address made of the "/" in the protocol's name.
        const size_t slash = FindFrom("/", line, 2);
        if (slash < 2 || line[slash - 2] != ' ') {
            return;
        }
        std::string_view target = line.substr(slash - 1);
        target = target.substr(0, target.rfind(' '));
        std::string host;
        if (hostFromEndpoint) {
            host = hostOfEndpoint(endpoint);
        } else {
            const size_t h = FindFrom("Host:", text, 1);
            if (h == 0) {
                return;
            }
            const size_t hostEnd = FindFrom("\r", text, static_cast<long>(h));
            if (hostEnd == 0) {
                return;
            }
            const std::string_view hostLine = text.substr(h - 1, hostEnd - h);
            const size_t colon = hostLine.find(':');
            if (colon == std::string_view::npos) {
                return;
            }
            host = trimBlanks(hostLine.substr(colon + 1));
        }
        address = "http://" + host + trimBlanks(target);
    }
    if (address.empty() || settings_.excluded(address)) {
        return;
    }

    const std::string& type = catalogue.FileType(address);
    payloadSkew_.learn(static_cast<int>(k) - 2, payload.tcpHeaderLength());

    if (!type.empty()) {
        finds().found({type, address, true, true, {nextPayloadNumber(), endpoint, text}});
    }
}

void Extractor::streamRequest(const StreamRequest& request, const std::string& endpoint,
                              bool outgoing) {
    if (request.address.empty() || settings_.excluded(request.address)) {
        return;
    }
    const std::string& type = catalogue_.current().FileType(request.address);
    if (type.empty()) {
        return;
    }
    finds().found({type,
                   request.address,
                   outgoing,
                   true,
                   {nextPayloadNumber(), endpoint, request.requestText}});
}

void Extractor::streamBody(std::string_view text, const std::string& endpoint, bool outgoing) {
    scanOrHandOn({text, endpoint, outgoing}, catalogue_.current());
}

void Extractor::scanOrHandOn(const PayloadToScan& payload,
                             const CatalogueHolder::Snapshot& catalogue) {
    AddressFinds& to = finds();
    if (!to.scanLater(payload)) {
        scan(payload, catalogue, to);
    }
}

void Extractor::scanNow(const PayloadToScan& payload, AddressFinds& finds) {
    scan(payload, catalogue_.current(), finds);
}

std::string_view Extractor::cleanAddress(std::string_view a) {
    // Every rule only cuts text off an end, so the address stays a view of the one given.
    // Most addresses hold no blank, "#" or "?": the rules that look for those, and the trims,
    // would change nothing, and one look at the address tells so.
    const bool plain = !holdsBlankOrAnyOf<'#', '?'>(a);
    if (!plain) {
        cutQueryAndTail(a);
    }
    if (const size_t slash = findLast(a, '/'); slash != std::string_view::npos) {
        // The last segment holds no other "/", so each of these can only begin it.
        const std::string_view last = a.substr(slash);
        if (equalsLowerAscii(last.substr(0, 6), "/audio") ||
            equalsLowerAscii(last.substr(0, 6), "/video") ||
            equalsLowerAscii(last.substr(0, 4), "/rtx")) {
            a = a.substr(0, slash);
        }
    }
    if (equalsLowerAscii(a.substr(0, 4), "rtsp")) {
        cutAt(a, findLowerAscii(a, "/streamid="));
    }
    if (!plain) {
        a = trimBlanksView(a);
    }
    if (!a.empty() && (a.back() == '/' || a.back() == '\\')) {
        a.remove_suffix(1);
    }
    if (equalsLowerAscii(a.substr(0, 6), "mms://")) {
        if (const size_t equals = a.find('='); equals != std::string_view::npos) {
            // Identifiers come in units of 8 characters; a broken last unit is dropped.
            const size_t after = a.size() - equals - 1;
            const size_t units = after / 8;
            if (units > 0) {
                a = a.substr(0, equals + 1 + units * 8);
            }
        }
    }
    if (!plain) {
        a = trimBlanksView(a);
        cutAt(a, a.find(" HTTP/1.0"));
    }
    return a;
}

void Extractor::scan(const PayloadToScan& payload, const CatalogueHolder::Snapshot& catalogue,
                     AddressFinds& finds) {
    const std::string_view text = payload.text;
    AddressEnds ends(text);
    const size_t budget = kAddressTextPerPayloadByte * text.size();
    size_t spent = 0;
    const CaptureStore::RecordTexts record{nextPayloadNumber(), payload.endpoint, text};
    std::string candidate;  // scheme and rest of each "://", its room kept for the next
    for (size_t colon = text.find("://"); colon != std::string_view::npos;
         colon = text.find("://", colon + 1)) {
        const size_t end = std::max(ends.from(colon + 4), colon + 3);
        if (end - (colon + 3) > kMaxAddressText) {
            continue;
        }
        schemeBefore(text, colon, candidate);
        if (candidate.empty()) {
            continue;
        }
        const std::string_view rest = text.substr(colon + 3, end - colon - 3);
        if (hostHoldsHighBytes(rest)) {
            continue;
        }
        spent += rest.size();
        if (spent > budget) {
            break;
        }
        candidate += "://";
        candidate += rest;
        std::string_view address = cleanAddress(candidate);
        if (address.size() < kMinAddressLength || address.find('/', 8) == std::string_view::npos) {
            continue;
        }
        cutAt(address, address.find('"'));
        const std::string& type = catalogue.FileType(address);
        if (type.empty()) {
            continue;
        }
        // A scanned address already listed leaves the older row, decided where it is listed;
        // the payload's text is copied only for a row that is made.
        finds.found({type, address, payload.outgoing, false, record});
    }
}
