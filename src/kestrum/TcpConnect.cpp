#include "TcpConnect.h"

#include "common/HostPort.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tcpconnect {
namespace {

enum class Attempt { Connected, Refused, NoSocket, Interrupted };

// Never raised: the attempts of a caller that cannot be interrupted.
const Interrupt& neverRaised() {
    static const Interrupt interrupt;
    return interrupt;
}

Attempt connectOne(const Address& address, std::chrono::milliseconds timeout,
                   const Interrupt& interrupt, int& socket) {
    socket = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        return Attempt::NoSocket;
    }
    Outcome waited = Outcome::Failed;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.storage), address.length) ==
        0) {
        waited = Outcome::Done;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        waited = waitReady(socket, POLLOUT, interrupt, timeout);
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (waited == Outcome::Done &&
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        return Attempt::Connected;
    }
    ::close(socket);
    socket = -1;
    return waited == Outcome::Interrupted ? Attempt::Interrupted : Attempt::Refused;
}

}  // namespace

std::string Address::text() const {
    char host[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        port = ntohs(v6.sin6_port);
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
    }
    return hostport::inAddress(host) + ":" + std::to_string(port);
}

std::vector<Address> ResolveHost(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return {};
    }
    std::vector<Address> addresses;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        if ((each->ai_family == AF_INET || each->ai_family == AF_INET6) &&
            each->ai_addrlen <= sizeof(sockaddr_storage)) {
            Address address;
            std::memcpy(&address.storage, each->ai_addr, each->ai_addrlen);
            address.length = each->ai_addrlen;
            addresses.push_back(address);
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

Connected connectFirst(const std::vector<Address>& addresses, std::chrono::milliseconds perAddress,
                       const Interrupt* interrupt) {
    Connected connection;
    bool anySocket = false;
    for (const Address& address : addresses) {
        const Attempt attempt =
            connectOne(address, perAddress, interrupt != nullptr ? *interrupt : neverRaised(),
                       connection.socket);
        anySocket = anySocket || attempt != Attempt::NoSocket;
        if (attempt == Attempt::Connected) {
            connection.address = address.text();
            return connection;
        }
        if (attempt == Attempt::Interrupted) {
            connection.interrupted = true;
            return connection;
        }
    }
    connection.noSocket = !addresses.empty() && !anySocket;
    return connection;
}

Connected connectTo(const std::string& host, uint16_t port, std::chrono::milliseconds perAddress,
                    const Interrupt* interrupt) {
    return connectFirst(ResolveHost(host, port), perAddress, interrupt);
}

}  // namespace tcpconnect
