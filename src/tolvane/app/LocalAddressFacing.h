#pragma once

#include <string>
#include <string_view>
#include <vector>

// The local address the packet information window shows with a row's endpoint ("address:port"
// or "[address]:port"). An IPv6 end is shown with the machine's IPv6 address that shares the
// longest prefix with it (the one the machine would send from: its link-local address towards
// a link-local end, its unique-local one towards a unique-local end); of equal ones the last,
// as the last address of the list is the main one. A link-local end is shown with a link-local
// address of the captured adapter's own, when it has one: every link has the same prefix, so
// only the adapter tells which of them faces the end. Any other end, or an IPv6 end on a
// machine without IPv6, is shown with the selected entry of the local address list.
std::string localAddressFacing(std::string_view endpoint, const std::vector<std::string>& local,
                               const std::string& selected,
                               const std::vector<std::string>& adapterOwn = {});
