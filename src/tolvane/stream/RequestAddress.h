#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Addresses of the requests the stream layer reads, written as the harvest lists them.
namespace requestaddress {

// "host" or "host:port" ("[v6]:port" for an IPv6 literal), the port left out when it is the
// scheme's own: what a reader falls back on when a request names no host.
std::string authority(std::string_view scheme, std::string_view host, uint16_t port);

// "scheme://authority/path", an authority's ":443" (https) or ":80" (http) dropped.
std::string address(std::string_view scheme, std::string_view authority, std::string_view path);

}  // namespace requestaddress
