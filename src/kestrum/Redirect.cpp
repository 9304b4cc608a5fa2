#include "Redirect.h"

#include "common/AsciiText.h"

#include <array>

namespace redirect {
namespace {

using requesttarget::Url;

// RFC 3986's removal of "." and ".." segments from a path.
std::string withoutDotSegments(std::string_view path) {
    std::string output;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            output.erase(std::min(output.rfind('/'), output.size()));
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const size_t next = path.find('/', 1);
            const size_t length = next == std::string_view::npos ? path.size() : next;
            output.append(path.substr(0, length));
            path.remove_prefix(length);
        }
    }
    return output;
}

std::string pathOnly(const std::string& pathAndQuery) {
    return pathAndQuery.substr(0, pathAndQuery.find('?'));
}

// A path and query with its dot segments resolved.
std::string cleaned(std::string_view pathAndQuery) {
    const size_t query = std::min(pathAndQuery.find('?'), pathAndQuery.size());
    const std::string path = withoutDotSegments(pathAndQuery.substr(0, query));
    return (path.empty() ? "/" : path) + std::string(pathAndQuery.substr(query));
}

bool sameServer(const Url& a, const Url& b) {
    return a.scheme == b.scheme && lowerAscii(a.authority) == lowerAscii(b.authority);
}

// The request with the header lines named in names (lower case, with the colon) left out.
std::string withoutLines(const std::string& request,
                         std::initializer_list<std::string_view> names) {
    const size_t headEnd = std::min(request.find("\r\n\r\n"), request.size());
    std::string result;
    size_t start = 0;
    while (start < headEnd) {
        const size_t end = std::min(request.find("\r\n", start), headEnd);
        const std::string_view line(request.data() + start, end - start);
        bool named = false;
        for (std::string_view name : names) {
            named = named || (line.size() >= name.size() && matchesLowerAsciiAt(line, 0, name));
        }
        if (!named) {
            result.append(start == 0 ? "" : "\r\n").append(line);
        }
        start = end + 2;
    }
    return result + request.substr(headEnd);
}

}  // namespace

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<Url> resolve(const Url& from, std::string_view location) {
    std::string text;
    for (char c : trimBlanksView(location)) {
        text += c == ' ' ? std::string("%20") : std::string(1, c);  // as browsers send it
    }
    text = text.substr(0, text.find('#'));
    if (text.starts_with("//")) {
        return requesttarget::parseUrl(from.scheme + ":" + text);
    }
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find_first_of("/?") > colon) {
        return requesttarget::parseUrl(text);  // a scheme of its own
    }
    Url to = from;
    if (text.empty()) {
        return to;
    }
    if (text.starts_with('/')) {
        to.path = cleaned(text);
    } else if (text.starts_with('?')) {
        to.path = pathOnly(from.path) + text;
    } else {
        const std::string base = pathOnly(from.path);
        to.path = cleaned(base.substr(0, base.rfind('/') + 1) + text);
    }
    return to;
}

std::string follow(const std::string& request, const Url& from, const Url& to, int status) {
    const size_t lineEnd = std::min(request.find("\r\n"), request.size());
    const std::string_view line(request.data(), lineEnd);
    const size_t methodEnd = std::min(line.find(' '), line.size());
    const size_t targetEnd = std::min(line.find(' ', methodEnd + 1), line.size());
    std::string method(line.substr(0, methodEnd));
    const bool becomesGet = (status == 303 && !equalsLowerAscii(method, "head")) ||
                            ((status == 301 || status == 302) && equalsLowerAscii(method, "post"));
    std::string next = request;
    if (becomesGet) {
        method = "GET";
        next = withoutLines(next.substr(0, next.find("\r\n\r\n")),
                            {"content-length:", "content-type:", "transfer-encoding:"});
    }
    if (!sameServer(from, to)) {
        next = withoutLines(next, {"authorization:", "cookie:", "proxy-authorization:"});
    }
    const size_t nextLineEnd = std::min(next.find("\r\n"), next.size());
    return method + " " + requesttarget::write(to) + std::string(line.substr(targetEnd)) +
           next.substr(nextLineEnd);
}

}  // namespace redirect
