#pragma once

#include "FrameBatchQueue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The addresses that stand for "this machine" while a capture file is read, decided from the
// file's first frames. A file captured here holds one of the machine's own addresses: they
// are taken. A file captured elsewhere is read from the side of the machine that captured it,
// which is the side that fetched: the addresses that open TCP connections (a SYN without ACK);
// in a capture that begins inside its connections, those that send requests (an HTTP request
// line or a TLS ClientHello); failing both, the ends that talk from a port of 1024 or above to
// one below it. Each in the order they first appear; the machine's own when nothing decides.
std::vector<std::string> fileLocalAddresses(const FrameBatch& frames,
                                            const std::vector<std::string>& machine);

// Addresses the user typed, separated by commas, semicolons or blanks, in the text form frames
// are read in (an IPv6 address in its short form); none when one of them is no address.
std::optional<std::vector<std::string>> typedLocalAddresses(std::string_view text);
