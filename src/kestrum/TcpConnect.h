#pragma once

#include <sys/socket.h>

#include "Connection.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Opening the TCP connection to a task's server. A host name may give IPv6 and IPv4
// addresses; they are tried one after the other in the resolver's order, each for a few
// seconds at most, until one accepts. Only the connection is made here: reading and writing
// belong to whoever holds the socket.
namespace tcpconnect {

// How long one address may take to accept before the next one is tried.
inline constexpr std::chrono::milliseconds kPerAddress{5000};

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;

    // "127.0.0.1:80" or "[::1]:80".
    std::string text() const;
};

// Every address of a host name, IPv6 and IPv4, in the resolver's order, with the port; an
// address written out gives itself. None when the name does not resolve.
std::vector<Address> ResolveHost(const std::string& host, uint16_t port);

struct Connected {
    int socket = -1;           // connected and non-blocking; -1 when no address accepted
    std::string address;       // the address connected to, as Address::text writes it
    bool noSocket = false;     // there were addresses, but not one socket could be made
    bool interrupted = false;  // the interrupt ended the attempts
};

// The first of the addresses that accepts within perAddress, tried in order; a raised
// interrupt ends the attempts at once.
Connected connectFirst(const std::vector<Address>& addresses,
                       std::chrono::milliseconds perAddress = kPerAddress,
                       const Interrupt* interrupt = nullptr);

// The host's addresses, tried in order.
Connected connectTo(const std::string& host, uint16_t port,
                    std::chrono::milliseconds perAddress = kPerAddress,
                    const Interrupt* interrupt = nullptr);

}  // namespace tcpconnect
