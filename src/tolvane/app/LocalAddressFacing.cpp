#include "LocalAddressFacing.h"

#include "common/HostPort.h"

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

bool linkLocal(const Ipv6Bytes& address) {
    return address[0] == 0xFE && (address[1] & 0xC0) == 0x80;  // fe80::/10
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

}  // namespace

std::string localAddressFacing(std::string_view endpoint, const std::vector<std::string>& local,
                               const std::string& selected,
                               const std::vector<std::string>& adapterOwn) {
    const std::optional<hostport::HostPort> end = hostport::split(endpoint);
    const std::optional<Ipv6Bytes> remote = end ? ipv6Bytes(end->host) : std::nullopt;
    if (!remote) {
        return selected;
    }
    if (linkLocal(*remote)) {
        for (const std::string& address : adapterOwn) {
            if (const std::optional<Ipv6Bytes> own = ipv6Bytes(address); own && linkLocal(*own)) {
                return address;
            }
        }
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
