#include "LocalAddressFacing.h"

#include <arpa/inet.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace {

using Ipv6Bytes = std::array<uint8_t, 16>;

std::optional<Ipv6Bytes> ipv6Bytes(std::string_view text) {
    Ipv6Bytes bytes{};
    if (::inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

int commonPrefixBits(const Ipv6Bytes& a, const Ipv6Bytes& b) {
    int bits = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto differ = static_cast<uint8_t>(a[i] ^ b[i]);
        bits += std::countl_zero(differ);
        if (differ != 0) {
            break;
        }
    }
    return bits;
}

// "10.0.0.1:80" gives "10.0.0.1", "[fd00::2]:80" gives "fd00::2": the port follows the last
// ":", after the "]" of an IPv6 address.
std::string_view endpointAddress(std::string_view endpoint) {
    if (endpoint.starts_with('[')) {
        if (const size_t end = endpoint.find(']'); end != std::string_view::npos) {
            return endpoint.substr(1, end - 1);
        }
    }
    return endpoint.substr(0, endpoint.rfind(':'));
}

}  // namespace

std::string localAddressFacing(std::string_view endpoint, const std::vector<std::string>& local,
                               const std::string& selected) {
    const std::optional<Ipv6Bytes> remote = ipv6Bytes(endpointAddress(endpoint));
    if (!remote) {
        return selected;
    }
    const std::string* facing = nullptr;
    int longest = -1;
    for (const std::string& address : local) {
        const std::optional<Ipv6Bytes> own = ipv6Bytes(address);
        if (!own) {
            continue;
        }
        if (const int shared = commonPrefixBits(*own, *remote); shared >= longest) {
            longest = shared;
            facing = &address;
        }
    }
    return facing != nullptr ? *facing : selected;
}
