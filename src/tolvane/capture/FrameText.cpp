#include "FrameText.h"

#include "common/GbkCodec.h"

#include <array>
#include <cstring>

namespace frametext {

namespace {

constexpr size_t kShortPayload = 16;

}  // namespace

std::string IPToDotted(uint32_t a) {
    // Every frame names two addresses: the decimal text of each byte value is looked up.
    struct Decimal {
        char digits[3];
        uint8_t length;
    };
    static constexpr std::array<Decimal, 256> kDecimals = [] {
        std::array<Decimal, 256> decimals{};
        for (unsigned value = 0; value < 256; ++value) {
            Decimal& decimal = decimals[value];
            if (value >= 100) {
                decimal.digits[decimal.length++] = static_cast<char>('0' + value / 100);
            }
            if (value >= 10) {
                decimal.digits[decimal.length++] = static_cast<char>('0' + value / 10 % 10);
            }
            decimal.digits[decimal.length++] = static_cast<char>('0' + value % 10);
        }
        return decimals;
    }();
    char text[16];
    char* end = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const Decimal& decimal = kDecimals[a >> shift & 255];
        std::memcpy(end, decimal.digits, 3);
        end += decimal.length;
        *end++ = '.';
    }
    return std::string(text, end - 1);
}

std::string IntToDec(int64_t value) {
    return std::to_string(value);
}

size_t firstZero(std::basic_string_view<uint8_t> bytes) {
    // memchr: the character-traits search of unsigned bytes goes byte by byte.
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    return zero == nullptr ? bytes.size()
                           : static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.data());
}

std::string payloadText(std::basic_string_view<uint8_t> payload) {
    std::string text;
    appendPayloadText(text, payload);
    return text;
}

void appendPayloadText(std::string& text, std::basic_string_view<uint8_t> payload) {
    text.reserve(text.size() + payload.size() + payload.size() / 8);
    if (payload.size() <= kShortPayload) {
        // A few bytes (the padding of a bare segment, say) cost less one by one than a search
        // for each zero.
        for (const uint8_t byte : payload) {
            if (byte == 0) {
                text += kZeroByteMark;
            } else {
                text += static_cast<char>(byte);
            }
        }
        return;
    }
    // Runs between zero bytes go in at once.
    while (!payload.empty()) {
        const size_t run = firstZero(payload);
        text.append(reinterpret_cast<const char*>(payload.data()), run);
        if (run == payload.size()) {
            break;
        }
        text += kZeroByteMark;
        payload.remove_prefix(run + 1);
    }
}

std::string protocolName(int protocol) {
    switch (protocol) {
        case 1:
            return "ICMP";
        case 6:
            return "TCP";
        case 17:
            return "UDP";
        case 80:
            return "ISO IP";
        default: {
            static const std::string other = gbk::fromUtf8("其他:   ");
            return other + IntToDec(protocol);
        }
    }
}

const std::string& directionText(bool outgoing) {
    static const std::string out = gbk::fromUtf8("本机→→网络");
    static const std::string in = gbk::fromUtf8("网络→→本机");
    return outgoing ? out : in;
}

std::string payloadBytes(std::string_view payloadText) {
    std::string bytes;
    bytes.reserve(payloadText.size());
    for (size_t i = 0; i < payloadText.size(); ++i) {
        if (payloadText.substr(i, kZeroByteMark.size()) == kZeroByteMark) {
            bytes.push_back('\0');
            ++i;
        } else {
            bytes.push_back(payloadText[i]);
        }
    }
    return bytes;
}

}  // namespace frametext
