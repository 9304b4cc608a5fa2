#pragma once

#include "support/LoopbackListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Ports on the loopback address that do not answer, at a given port or one the system
// chooses.

// A port on the loopback address that refuses at once: it listened, then stopped, and keeps
// its port so that nothing else takes it.
struct RefusingPort {
    explicit RefusingPort(int family, uint16_t at = 0) {
        const LoopbackListener bound = listenOnLoopback(0, family, at);
        fd = bound.fd;
        port = bound.port;
        ::shutdown(fd, SHUT_RD);
    }
    ~RefusingPort() { ::close(fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int fd = -1;
    uint16_t port = 0;
};

// A port that never answers: its listener's queue is full, so a new connection waits
// unanswered, as behind a firewall that drops it.
struct SilentPort {
    explicit SilentPort(int family, uint16_t at = 0) {
        const LoopbackListener listener = listenOnLoopback(0, family, at);
        fd = listener.fd;
        port = listener.port;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        filler = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        pollfd connected{filler, POLLOUT, 0};
        ::poll(&connected, 1, 5000);  // the filler holds the one place before anyone else comes
    }
    ~SilentPort() {
        ::close(filler);
        ::close(fd);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int fd = -1;
    int filler = -1;
    uint16_t port = 0;
};
