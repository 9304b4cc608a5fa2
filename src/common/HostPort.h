#pragma once

#include <optional>
#include <string>
#include <string_view>

// The "host[:port]" text of a Host header, an address or a setting. An IPv6 address is
// written in brackets, "[::1]" or "[::1]:8080"; written bare ("::1"), its colons are the
// address's own and no port follows. Every unit that splits a host from its port does it
// here, so that an IPv6 address reads the same everywhere.
namespace hostport {

struct HostPort {
    std::string host;                 // without brackets: ready for the resolver
    std::optional<std::string> port;  // the text after the port's colon, as written
};

// Nothing when the brackets are broken: "[::1" or "[::1]x".
std::optional<HostPort> split(std::string_view text);

// The host as an address or a Host header writes it: an IPv6 address in brackets.
std::string inAddress(std::string_view host);

// The text split reads back: the host as an address writes it, then ":" and the port if any.
std::string join(const HostPort& hostAndPort);

}  // namespace hostport
