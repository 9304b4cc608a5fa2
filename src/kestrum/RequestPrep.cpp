#include "RequestPrep.h"

#include "common/AsciiText.h"
#include "common/DelimitedText.h"
#include "common/HostPort.h"
#include "common/IntegerText.h"
#include "common/RequestTarget.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace requestprep {
namespace {

uint16_t portNumber(const std::string& text) {
    const std::optional<uint64_t> value = integertext::parseDecimal(text);
    if (!value || *value > std::numeric_limits<unsigned>::max()) {
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    }
    return static_cast<uint16_t>(*value);  // stored as 16 bits, as a port is
}

Target fromAbsoluteTarget(const requesttarget::Url& url) {
    // The address was read already, so its brackets are whole.
    const hostport::HostPort split = *hostport::split(lowerAscii(url.authority));
    return Target{url.scheme, split.host,
                  split.port ? portNumber(*split.port) : requesttarget::defaultPort(url.scheme),
                  lowerAscii(url.path)};
}

std::string percentEncodedBeyondAscii(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        }
    }
    return encoded;
}

}  // namespace

std::vector<std::string> SplitTokens(const std::string& text, char delimiter) {
    // The same reading as a delimited list.
    return splitDelimited(text, delimiter);
}

std::optional<std::string> normalise(const std::string& text) {
    const std::string lowered = lowerAscii(text);
    if (const size_t get = lowered.find("et "); get != std::string::npos) {
        std::string request = "G" + text.substr(get);
        if (const size_t blankLine = request.find("\r\n\r\n"); blankLine != std::string::npos) {
            request.resize(blankLine);
        }
        return request;
    }
    if (const size_t post = lowered.find("ost "); post != std::string::npos) {
        return "P" + text.substr(post);
    }
    return std::nullopt;
}

std::string withoutConditionalLines(const std::string& request) {
    std::string result;
    size_t start = 0;
    while (start < request.size()) {
        size_t end = request.find("\r\n", start);
        const size_t next = end == std::string::npos ? request.size() : end + 2;
        if (lowerAscii(request.substr(start, 3)) != "if-") {
            result += request.substr(start, next - start);
        }
        start = next;
    }
    return result;
}

std::string fiters(const std::string& request, uint64_t offset) {
    std::string result = request;
    if (const size_t range = lowerAscii(result).find("range:"); range != std::string::npos) {
        const size_t lineEnd = result.find("\r\n", range);
        result.erase(range, lineEnd == std::string::npos ? std::string::npos : lineEnd + 2 - range);
    }
    if (offset > 0) {
        const std::string line = "\r\nRange: bytes=" + std::to_string(offset) + "-";
        const size_t host = lowerAscii(result).find("\r\nhost:");
        result.insert(host == std::string::npos ? 0 : host, line);
    }
    return result;
}

std::optional<Target> target(const std::string& request) {
    if (const std::optional<requesttarget::Url> url = requesttarget::absoluteTarget(request)) {
        return fromAbsoluteTarget(*url);
    }
    // CR is a blank as well, so the tokens are the request's words.
    const std::vector<std::string> tokens = SplitTokens(lowerAscii(request), '\r');
    auto host = std::find(tokens.begin(), tokens.end(), "host:");
    if (host == tokens.end()) {
        return std::nullopt;
    }
    Target found;
    const std::string hostAndPort =
        std::next(host) != tokens.end() ? *std::next(host) : std::string();
    const std::optional<hostport::HostPort> split = hostport::split(hostAndPort);
    if (!split) {
        throw std::invalid_argument("'" + hostAndPort + "' is not a valid host");
    }
    found.host = split->host;
    if (split->port) {
        found.port = portNumber(*split->port);
    }
    found.path = tokens.size() > 1 ? tokens[1] : std::string();
    return found;
}

std::optional<std::string> requestForAddress(const std::string& utf8Text) {
    const std::optional<requesttarget::Url> url =
        requesttarget::parseUrl(percentEncodedBeyondAscii(trimBlanks(utf8Text)));
    if (!url) {
        return std::nullopt;
    }
    const std::string target = url->scheme == "https" ? requesttarget::write(*url) : url->path;
    return "GET " + target + " HTTP/1.1\r\nHost: " + url->authority +
           "\r\nUser-Agent: Kestrum\r\nAccept: */*\r\n\r\n";
}

uint16_t customPort(const std::string& text) {
    return portNumber(text);
}

std::string fileName(const std::string& path) {
    const std::vector<std::string> parts = SplitTokens(trimBlanks(path), '/');
    std::string name = parts.empty() ? std::string() : parts.back();
    name = name.substr(0, name.find('?'));
    name = name.substr(name.rfind('/') + 1);  // whole when it holds none
    return name.empty() || !isPlainFileName(name) ? "noName" : name;
}

bool isPlainFileName(const std::string& name) {
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string headerLinesWithCrLf(const std::string& text) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            result.append(text, start);
            break;
        }
        const size_t lineEnd = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
        result.append(text, start, lineEnd - start);
        result += "\r\n";
        start = lf + 1;
        if (result.ends_with("\r\n\r\n")) {
            result.append(text, start);  // the body, as it came
            break;
        }
    }
    return result;
}

}  // namespace requestprep
