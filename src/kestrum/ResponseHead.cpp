#include "ResponseHead.h"

#include "RequestPrep.h"
#include "common/AsciiText.h"
#include "common/IntegerText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The token after the first token equal to name, or nothing.
const std::string* after(const std::vector<std::string>& tokens, std::string_view name,
                         std::ptrdiff_t distance = 1) {
    auto found = std::find(tokens.begin(), tokens.end(), name);
    if (found == tokens.end() || std::distance(found, tokens.end()) <= distance) {
        return nullptr;
    }
    return &*std::next(found, distance);
}

}  // namespace

ResponseHead readHead(std::string_view text) {
    // Tokens at blanks and commas: "HTTP/1.1", "206", ..., "content-length:", "3", ...
    const std::vector<std::string> tokens = requestprep::SplitTokens(lowerAscii(text), ',');
    ResponseHead head;
    if (tokens.size() < 2) {
        return head;
    }
    const std::string status = trimBlanks(tokens[1]);
    if (const std::optional<uint64_t> code = integertext::parseDecimal(status);
        code && *code < 1000) {
        head.status = static_cast<int>(*code);
    }
    if (status != "200" && status != "206") {
        head.kind = ResponseHead::Kind::Refused;
        return head;
    }
    if (std::find(tokens.begin(), tokens.end(), "content-length:") != tokens.end()) {
        const std::string* length = after(tokens, "content-length:");
        const std::optional<uint64_t> value =
            length ? integertext::parseDecimal(*length) : std::nullopt;
        if (!value) {
            return head;
        }
        head.length = *value;
    }
    if (std::find(tokens.begin(), tokens.end(), "content-range:") != tokens.end()) {
        head.hasRange = true;
        // "Content-Range: bytes 3-5/6": the span is the second token after the name.
        const std::string* span = after(tokens, "content-range:", 2);
        if (span != nullptr) {
            head.rangeStart =
                integertext::parseDecimal(std::string_view(*span).substr(0, span->find('-')));
        }
    }
    head.kind = status == "206" ? ResponseHead::Kind::Partial : ResponseHead::Kind::Whole;
    return head;
}
