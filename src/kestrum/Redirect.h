#pragma once

#include "common/RequestTarget.h"

#include <optional>
#include <string>
#include <string_view>

// Following a server's redirect: where its Location points, and the request sent there.
namespace redirect {

// At most this many redirects are followed for one run of a task.
inline constexpr int kMaxHops = 10;

// 301, 302, 303, 307 and 308.
bool isRedirect(int status);

// The address a Location value names, read against the address that answered with it:
// absolute, without a scheme ("//host/x"), from the root ("/x"), a query ("?x") or relative to
// the answering address's folder ("x", "../x"). Nothing for other schemes or a broken address.
std::optional<requesttarget::Url> resolve(const requesttarget::Url& from,
                                          std::string_view location);

// The request for the next hop, in absolute form: a 303, and a 301 or 302 to a POST, become a
// GET without a body; the lines that carry credentials (Authorization, Cookie,
// Proxy-Authorization) are not sent to another server. Every other line (Range too) stays.
std::string follow(const std::string& request, const requesttarget::Url& from,
                   const requesttarget::Url& to, int status);

}  // namespace redirect
