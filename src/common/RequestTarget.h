#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The target of an HTTP request line and the addresses it is written with. A request names
// its scheme only in the absolute form ("GET https://host/a.mp3 HTTP/1.1"); a server is sent
// the origin form ("GET /a.mp3 HTTP/1.1") with the authority in the Host line. Texts are
// bytes (GBK where they are not ASCII); schemes and their names are matched in any case.
namespace requesttarget {

// An http or https address: "https://host:8443/dir/a.mp3?x=1#top".
struct Url {
    std::string scheme;     // "http" or "https", lower case
    std::string authority;  // "host:8443", "[::1]:8443" or "host", as written
    std::string path;       // "/dir/a.mp3?x=1": from the first "/" on, "/" when none; no fragment
};

// Nothing unless text (no blanks around it) is an http or https address with an authority
// and no user name in it.
std::optional<Url> parseUrl(std::string_view text);

// "https://host:8443/dir/a.mp3?x=1".
std::string write(const Url& url);

// 443 for https, 80 for anything else.
uint16_t defaultPort(std::string_view scheme);

// The request line's target when it is an http or https address.
std::optional<Url> absoluteTarget(std::string_view request);

// The request as a server is sent it: an absolute target becomes its path, and the Host line
// holds the target's authority (put right after the request line when the request has none).
// A request in origin form is returned as it is.
std::string inOriginForm(std::string_view request);

// The request with a Host line for its absolute target's authority, put right after the
// request line, when its header has none; otherwise the request as it is.
std::string withHostLine(std::string_view request);

// The request line's target written out with the scheme and the Host line's value; the
// request as it is when its first line is not a request line ("GET /a.mp3 HTTP/1.1"), its
// target is not a path or it has no Host line.
std::string inAbsoluteForm(std::string_view request, std::string_view scheme);

// The value of the first header line named name (lower case, without the colon), blanks
// around it trimmed; the request or status line is not a header line.
std::optional<std::string> headerValue(std::string_view head, std::string_view name);

}  // namespace requesttarget
