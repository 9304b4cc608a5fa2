#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// A listening TCP socket on the loopback address, 127.0.0.1 or ::1, at the given port or one
// the system chose.
struct LoopbackListener {
    int fd = -1;
    uint16_t port = 0;
};

inline LoopbackListener listenOnLoopback(int backlog, int family = AF_INET, uint16_t port = 0) {
    LoopbackListener listener{::socket(family, SOCK_STREAM, 0), 0};
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(port);
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(port);
        length = sizeof v4;
    }
    ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener.fd, backlog);
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The port sits at the same place in both address forms.
    listener.port = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    return listener;
}
