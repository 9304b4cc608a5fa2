#include "tolvane/stream/RequestAddress.h"

namespace requestaddress {
namespace {

std::string_view defaultPortSuffix(std::string_view scheme) {
    return scheme == "https" ? ":443" : ":80";
}

}  // namespace

std::string authority(std::string_view scheme, std::string_view host, uint16_t port) {
    const bool ipv6Literal = host.find(':') != std::string_view::npos;
    std::string text = ipv6Literal ? "[" + std::string(host) + "]" : std::string(host);
    const std::string portSuffix = ":" + std::to_string(port);
    if (portSuffix != defaultPortSuffix(scheme)) {
        text += portSuffix;
    }
    return text;
}

std::string address(std::string_view scheme, std::string_view authority, std::string_view path) {
    const std::string_view portSuffix = defaultPortSuffix(scheme);
    if (authority.ends_with(portSuffix)) {
        authority.remove_suffix(portSuffix.size());
    }
    std::string text;
    text.reserve(scheme.size() + 3 + authority.size() + path.size());
    text.append(scheme).append("://").append(authority).append(path);
    return text;
}

}  // namespace requestaddress
