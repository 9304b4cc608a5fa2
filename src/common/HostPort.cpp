#include "HostPort.h"

namespace hostport {

std::optional<HostPort> split(std::string_view text) {
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        HostPort found{std::string(text.substr(1, close - 1)), std::nullopt};
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) {
            return found;
        }
        if (!rest.starts_with(':')) {
            return std::nullopt;
        }
        found.port = std::string(rest.substr(1));
        return found;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        return HostPort{std::string(text), std::nullopt};  // a name, or a bare IPv6 address
    }
    return HostPort{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string inAddress(std::string_view host) {
    if (host.find(':') == std::string_view::npos) {
        return std::string(host);
    }
    return "[" + std::string(host) + "]";
}

std::string join(const HostPort& hostAndPort) {
    const std::string host = inAddress(hostAndPort.host);
    return hostAndPort.port ? host + ":" + *hostAndPort.port : host;
}

}  // namespace hostport
