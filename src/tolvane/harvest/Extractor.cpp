#include "Extractor.h"

#include "common/AsciiText.h"
#include "common/GbkCodec.h"
#include "tolvane/capture/FrameText.h"

#include <algorithm>

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void cutAt(std::string& text, size_t position) {
    if (position != std::string::npos) {
        text.resize(position);
    }
}

const std::string& outgoingText() {
    return frametext::directionText(true);
}

const std::string& videoAudioMark() {
    static const std::string text = gbk::fromUtf8("频");
    return text;
}

constexpr std::string_view kTerminators[] = {
    "\r", frametext::kZeroByteMark, "\"", "<", ">", "*", "|", "'"};
constexpr size_t kSchemeWindow = 6;
constexpr size_t kMinAddressLength = 10;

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
                     const HarvestSettings& settings, std::atomic<int>& payloadSkew)
    : store_(store), catalogue_(catalogue), settings_(settings), payloadSkew_(payloadSkew) {}

void Extractor::Searchs(const SharedText& payload, const std::string& endpoint, bool outgoing) {
    const std::string& text = *payload;
    size_t k = FindFrom("ET ", text, 1);
    if (k == 0) {
        k = FindFrom("OST ", text, 1);
    }
    const bool requestLineForm =
        FindFrom("\r", text, 3) != 0 && frametext::containsLowerAscii(text, "host:") && k != 0;
    if (requestLineForm) {
        requestLine(payload, endpoint, k);
    } else {
        scan(payload, endpoint, outgoing);
    }
}

void Extractor::requestLine(const SharedText& payload, const std::string& endpoint, size_t k) {
    const std::string& text = *payload;
    // The request line, from the method's first letter up to the carriage return.
    const size_t c = FindFrom("\r", text, static_cast<long>(k));
    const size_t lineStart = k >= 2 ? k - 2 : 0;
    const std::string line = c > k ? text.substr(lineStart, c - 1 - lineStart) : std::string();

    std::string address;
    if (contains(line, "://")) {
        const size_t firstBlank = line.find(' ');
        const size_t lastBlank = line.rfind(' ');
        if (firstBlank != std::string::npos && lastBlank > firstBlank) {
            address = trimBlanks(
                std::string_view(line).substr(firstBlank + 1, lastBlank - firstBlank - 1));
        }
    } else {
        // A target that is not a path ("*", or none at all) names no file: nothing is listed,
        // rather than an address made of the "/" in the protocol's name.
        const size_t slash = FindFrom("/", line, 2);
        if (slash < 2 || line[slash - 2] != ' ') {
            return;
        }
        std::string target = line.substr(slash - 1);
        cutAt(target, target.rfind(' '));
        target = trimBlanks(target);
        const size_t h = FindFrom("Host:", text, 1);
        if (h == 0) {
            return;
        }
        const size_t hostEnd = FindFrom("\r", text, static_cast<long>(h));
        if (hostEnd == 0) {
            return;
        }
        const std::string hostLine = text.substr(h - 1, hostEnd - h);
        const size_t colon = hostLine.find(':');
        if (colon == std::string::npos) {
            return;
        }
        address = "http://" + trimBlanks(std::string_view(hostLine).substr(colon + 1)) + target;
    }
    if (address.empty() || settings_.excluded(lowerAscii(address))) {
        return;
    }

    const std::string type = catalogue_.get()->FileType(address);
    int notLearned = -1;
    payloadSkew_.compare_exchange_strong(notLearned, static_cast<int>(k) - 2);

    store_.ListBusy = true;
    if (!type.empty()) {
        if (!settings_.repeatUrl) {
            if (std::optional<RowId> older = store_.firstWithAddress(CaptureList::All, address)) {
                store_.remove(CaptureList::All, *older);  // the newer request replaces it
            }
        }
        auto record = std::make_shared<const LvData>(LvData{endpoint, payload});
        auto shared = makeSharedText(std::move(address));
        store_.append(CaptureList::All, CaptureRow{0, type, outgoingText(), shared, {}, record});
        addToCategoryView(type, shared, true, Form::RequestLine, record);
    }
    store_.ListBusy = false;
}

std::string Extractor::cleanAddress(std::string a) {
    // An RTSP request tail.
    if (const size_t blank = a.rfind(' ');
        blank != std::string::npos && contains(lowerAscii(a.substr(blank)), "rtsp/")) {
        a.resize(blank);
    }
    const size_t dot = a.rfind('.');
    const std::string x = dot == std::string::npos ? std::string() : a.substr(dot);
    if (contains(a, "#") && contains(x, "#")) {
        cutAt(a, a.find('#'));
    }
    if (contains(a, " ") && contains(x, " ")) {
        cutAt(a, a.find(' '));
    }
    if (const size_t question = a.find('?'); question != std::string::npos) {
        cutAt(a, a.find('/', question));
    }
    if (const size_t slash = a.rfind('/'); slash != std::string::npos) {
        const std::string last = lowerAscii(a.substr(slash));
        if (contains(last, "/audio") || contains(last, "/video") || contains(last, "/rtx")) {
            a.resize(slash);
        }
    }
    if (lowerAscii(a.substr(0, 4)) == "rtsp") {
        cutAt(a, lowerAscii(a).find("/streamid="));
    }
    a = trimBlanks(a);
    if (!a.empty() && (a.back() == '/' || a.back() == '\\')) {
        a.pop_back();
    }
    if (lowerAscii(a.substr(0, 6)) == "mms://") {
        if (const size_t equals = a.find('='); equals != std::string::npos) {
            // Identifiers come in units of 8 characters; a broken last unit is dropped.
            const size_t after = a.size() - equals - 1;
            const size_t units = after / 8;
            if (units > 0) {
                a.resize(equals + 1 + units * 8);
            }
        }
    }
    a = trimBlanks(a);
    cutAt(a, a.find(" HTTP/1.0"));
    return a;
}

void Extractor::scan(const SharedText& payload, const std::string& endpoint, bool outgoing) {
    const std::string& text = *payload;
    LvDataPtr record;  // one per payload, shared by all its rows
    for (size_t p = FindFrom("://", text, 1); p != 0;
         p = FindFrom("://", text, static_cast<long>(p) + 1)) {
        const size_t index = p - 1;  // 0-based position of ':'
        const std::string window =
            lowerAscii(index >= kSchemeWindow ? text.substr(index - kSchemeWindow, kSchemeWindow)
                                              : text.substr(0, kSchemeWindow));
        size_t schemeStart = window.size();
        while (schemeStart > 0 && window[schemeStart - 1] >= 0x60 &&
               window[schemeStart - 1] <= 0x7A) {
            --schemeStart;
        }
        const std::string scheme = window.substr(schemeStart);
        if (scheme.empty()) {
            continue;
        }
        size_t end = text.size();  // 0-based end of the address, exclusive
        for (std::string_view terminator : kTerminators) {
            const size_t found = text.find(terminator, index + 4);
            if (found != std::string::npos && found < end) {
                end = found;
            }
        }
        const std::string rest =
            index + 3 < end ? text.substr(index + 3, end - index - 3) : std::string();
        const std::string_view host = std::string_view(rest).substr(0, rest.find('/'));
        if (std::any_of(host.begin(), host.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            continue;
        }
        std::string address = cleanAddress(scheme + "://" + rest);
        if (address.size() < kMinAddressLength || FindFrom("/", address, 9) == 0) {
            continue;
        }
        cutAt(address, address.find('"'));
        const std::string type = catalogue_.get()->FileType(address);
        if (type.empty()) {
            continue;
        }
        store_.ListBusy = true;
        if (!settings_.repeatUrl && store_.firstWithAddress(CaptureList::All, address)) {
            store_.ListBusy = false;
            continue;  // the older row stays
        }
        if (!record) {
            record = std::make_shared<const LvData>(LvData{endpoint, payload});
        }
        auto shared = makeSharedText(std::move(address));
        store_.append(CaptureList::All,
                      CaptureRow{0, type, frametext::directionText(outgoing), shared, {}, record});
        addToCategoryView(type, shared, outgoing, Form::Scan, record);
        store_.ListBusy = false;
    }
}

void Extractor::addToCategoryView(const std::string& type, const SharedText& address, bool outgoing,
                                  Form form, const LvDataPtr& record) {
    std::string view = settings_.categoryView();
    if (view.empty()) {
        return;  // "全部": no category view is open
    }
    if (contains(view, videoAudioMark())) {
        view = videoAudioMark();
    }
    if (!contains(type, view)) {
        return;
    }
    if (std::optional<CaptureRow> existing =
            store_.firstRowWithAddress(CaptureList::Category, *address)) {
        const bool replace = form == Form::RequestLine ||
                             (outgoing && lowerAscii(existing->address->substr(0, 7)) == "http://");
        if (!replace) {
            return;
        }
        store_.remove(CaptureList::Category, existing->id);
    }
    store_.append(
        CaptureList::Category,
        CaptureRow{0,
                   {},
                   form == Form::RequestLine ? outgoingText() : frametext::directionText(outgoing),
                   address,
                   {},
                   record});
}
