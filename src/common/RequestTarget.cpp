#include "RequestTarget.h"

#include "AsciiText.h"
#include "HostPort.h"

#include <algorithm>

namespace requesttarget {
namespace {

// Where the request line's target lies: after the method's blank, up to the next blank.
struct TargetSpan {
    size_t start = 0;
    size_t length = 0;
};

size_t lineEnd(std::string_view request) {
    return std::min(request.find("\r\n"), request.size());
}

std::optional<TargetSpan> targetSpan(std::string_view request) {
    const std::string_view line = request.substr(0, lineEnd(request));
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t start = blank + 1;
    const size_t end = std::min(line.find(' ', start), line.size());
    return TargetSpan{start, end - start};
}

bool holdsBlankOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// Where the Host line's value lies (after "host:", up to its line end), within the header.
std::optional<TargetSpan> hostValueSpan(std::string_view request) {
    const std::string_view head = request.substr(0, request.find("\r\n\r\n"));
    const size_t line = findLowerAscii(head, "\r\nhost:");
    if (line == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t start = line + 7;
    const size_t end = std::min(head.find("\r\n", start), head.size());
    return TargetSpan{start, end - start};
}

// A request line has three words, the last the protocol version: "GET /a.mp3 HTTP/1.1".
bool isRequestLine(std::string_view request) {
    const std::string_view line = request.substr(0, lineEnd(request));
    const size_t lastBlank = line.rfind(' ');
    if (lastBlank == std::string_view::npos || line.find(' ') == lastBlank) {
        return false;
    }
    const std::string_view version = line.substr(lastBlank + 1);
    return version.size() > 5 && matchesLowerAsciiAt(version, 0, "http/");
}

void insertHostLine(std::string& request, std::string_view authority) {
    request.insert(lineEnd(request), "\r\nHost: " + std::string(authority));
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
    Url url;
    if (text.size() >= 7 && matchesLowerAsciiAt(text, 0, "http://")) {
        url.scheme = "http";
    } else if (text.size() >= 8 && matchesLowerAsciiAt(text, 0, "https://")) {
        url.scheme = "https";
    } else {
        return std::nullopt;
    }
    if (holdsBlankOrControl(text)) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(url.scheme.size() + 3);
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::optional<hostport::HostPort> hostAndPort = hostport::split(authority);
    if (authority.empty() || authority.find('@') != std::string_view::npos || !hostAndPort ||
        hostAndPort->host.empty()) {
        return std::nullopt;
    }
    url.authority = std::string(authority);
    std::string_view path = rest.substr(authorityEnd);
    path = path.substr(0, path.find('#'));
    url.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    return url;
}

std::string write(const Url& url) {
    return url.scheme + "://" + url.authority + url.path;
}

uint16_t defaultPort(std::string_view scheme) {
    return equalsLowerAscii(scheme, "https") ? 443 : 80;
}

std::optional<Url> absoluteTarget(std::string_view request) {
    const std::optional<TargetSpan> span = targetSpan(request);
    return span ? parseUrl(request.substr(span->start, span->length)) : std::nullopt;
}

std::string inOriginForm(std::string_view request) {
    const std::optional<Url> url = absoluteTarget(request);
    if (!url) {
        return std::string(request);
    }
    const TargetSpan target = *targetSpan(request);
    std::string result(request);
    result.replace(target.start, target.length, url->path);
    if (const std::optional<TargetSpan> host = hostValueSpan(result)) {
        result.replace(host->start, host->length, " " + url->authority);
    } else {
        insertHostLine(result, url->authority);
    }
    return result;
}

std::string withHostLine(std::string_view request) {
    std::string result(request);
    if (const std::optional<Url> url = absoluteTarget(request); url && !hostValueSpan(request)) {
        insertHostLine(result, url->authority);
    }
    return result;
}

std::string inAbsoluteForm(std::string_view request, std::string_view scheme) {
    const std::optional<TargetSpan> target = targetSpan(request);
    const std::optional<std::string> host = headerValue(request, "host");
    if (!target || !host || host->empty() || !request.substr(target->start).starts_with('/') ||
        !isRequestLine(request)) {
        return std::string(request);
    }
    std::string result(request);
    result.insert(target->start, std::string(scheme) + "://" + *host);
    return result;
}

std::optional<std::string> headerValue(std::string_view head, std::string_view name) {
    size_t start = head.find("\r\n");
    while (start != std::string_view::npos) {
        start += 2;
        const size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        if (line.empty()) {
            break;  // the header ends at the empty line
        }
        if (line.size() > name.size() && line[name.size()] == ':' &&
            matchesLowerAsciiAt(line, 0, name)) {
            return trimBlanks(line.substr(name.size() + 1));
        }
        start = end < head.size() ? end : std::string_view::npos;
    }
    return std::nullopt;
}

}  // namespace requesttarget
