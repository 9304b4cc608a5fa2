#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Turning pasted request text into a task: the steps of the new-task dialog that need no
// window. Texts are GBK bytes.
namespace requestprep {

// SplitTokens: tokens at blanks and control characters and at the delimiter.
std::vector<std::string> SplitTokens(const std::string& text, char delimiter);

// The request from its method on: text before "GET"/"POST" dropped, a GET cut before its
// first empty line. Nothing when the text holds neither method.
std::optional<std::string> normalise(const std::string& text);

// Without the lines whose lower-cased text begins with "if-".
std::string withoutConditionalLines(const std::string& request);

// The request with its Range line removed and, for an offset above 0, a new one for that
// offset put right before the Host line.
std::string fiters(const std::string& request, uint64_t offset);

struct Target {
    std::string scheme = "http";  // lower case
    std::string host;             // lower case; an IPv6 address without its brackets
    uint16_t port = 80;
    std::string path;  // lower case, as the request line gives it
};

// Scheme, host, port and request path. A request whose target is an http or https address
// ("GET https://host:8443/a.mp3 HTTP/1.1") names all four there, the port by default the
// scheme's own. Otherwise they come from the lower-cased request's tokens, the scheme http,
// and nothing is found when there is no "host:" token; the Host value is "host[:port]", an
// IPv6 address in brackets. A port that is not a number throws the invalid-number error,
// broken brackets an invalid-host one.
std::optional<Target> target(const std::string& request);

// A GET request for text that is, blanks around it aside, one http or https address (UTF-8;
// any byte that is not ASCII is sent percent-encoded): an http address in origin form, as
// every task's request has been, an https one in absolute form so that it keeps its scheme;
// then the Host, User-Agent and Accept lines, each ended by CR LF, and the empty line.
// Nothing for any other text.
std::optional<std::string> requestForAddress(const std::string& utf8Text);

// A port typed by the user; not a number throws the invalid-number error.
uint16_t customPort(const std::string& text);

// The file name a request path gives: its last segment before any "?", or "noName". A
// quoted segment may hold "/" or be ".."; only its part after the last "/" is taken, and
// "." or ".." give "noName", so the name stays inside the folder.
std::string fileName(const std::string& path);

// Whether a name typed by the user names a file inside the folder: no "/", not "." or "..".
bool isPlainFileName(const std::string& name);

// The request as typed in the request field (lines ended by LF alone): the header lines end
// in CR LF; after the first empty line the body is kept byte for byte.
std::string headerLinesWithCrLf(const std::string& text);

}  // namespace requestprep
