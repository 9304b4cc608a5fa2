#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The shape every fuzz target reads its input in: a few option bytes first, then the bytes
// under test, cut into parts (frames, blocks of an answer, lines of a file) at "@@@@".
class FuzzInput {
  public:
    static constexpr std::string_view kSeparator = "@@@@";

    FuzzInput(const uint8_t* data, size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next option byte; 0 once the input has run out.
    uint8_t option() {
        if (rest_.empty()) {
            return 0;
        }
        const auto value = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    std::string rest() const { return std::string(rest_); }

    std::vector<std::string> parts() const {
        std::vector<std::string> parts;
        std::string_view text = rest_;
        for (size_t at = text.find(kSeparator); at != std::string_view::npos;
             at = text.find(kSeparator)) {
            parts.emplace_back(text.substr(0, at));
            text.remove_prefix(at + kSeparator.size());
        }
        parts.emplace_back(text);
        return parts;
    }

  private:
    std::string_view rest_;
};
