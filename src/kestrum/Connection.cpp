#include "Connection.h"

#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Outcome waitReady(int fd, short events, const Interrupt& interrupt,
                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (interrupt.raised()) {
            return Outcome::Interrupted;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Outcome::TimedOut;
        }
        pollfd waits[] = {{fd, events, 0}, {interrupt.fd(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return Outcome::Failed;
        }
        if (ready > 0 && waits[1].revents != 0) {
            return Outcome::Interrupted;
        }
        // An error or hang-up on the socket is ready too: the next call tells which.
        if (ready > 0 && waits[0].revents != 0) {
            return Outcome::Done;
        }
    }
}

std::string systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error)).toStdString();
}

namespace {

class PlainConnection : public Connection {
  public:
    PlainConnection(int socket, Waiting waiting) : socket_(socket), waiting_(waiting) {}
    ~PlainConnection() override { ::close(socket_); }

    Transfer send(std::string_view data) override {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(socket_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (const Outcome waited = wait(POLLOUT); waited != Outcome::Done) {
                    return {waited};
                }
            } else {
                return {Outcome::Failed, 0, systemReason(errno)};
            }
        }
        return {Outcome::Done, sent};
    }

    Transfer receive(char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = ::recv(socket_, buffer, size, 0);
            if (n > 0) {
                return {Outcome::Done, static_cast<size_t>(n)};
            }
            if (n == 0) {
                return {Outcome::Closed};
            }
            if (errno != EAGAIN && errno != EINTR) {
                return {Outcome::Failed, 0, systemReason(errno)};
            }
            if (const Outcome waited = wait(POLLIN); waited != Outcome::Done) {
                return {waited};
            }
        }
    }

  private:
    Outcome wait(short events) {
        return waitReady(socket_, events, waiting_.interrupt, waiting_.readTimeout);
    }

    int socket_;
    Waiting waiting_;
};

}  // namespace

std::unique_ptr<Connection> plainConnection(int socket, Waiting waiting) {
    return std::make_unique<PlainConnection>(socket, waiting);
}
