#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

// A local stream socket listened on by another user (uid and gid 65534, "nobody"), in a child
// process, so that SO_PEERCRED names that user to whoever connects. The child binds while it
// is still root, so the socket file is root's and root's tests may connect to it; it then
// drops to the other user before it listens. It takes every connection and keeps what
// arrives until received() ends it. Needs root. The child ends by itself after kLifeSeconds.
class ForeignListener {
  public:
    static constexpr uid_t kUser = 65534;
    static constexpr unsigned kLifeSeconds = 20;
    static constexpr size_t kMaxConnections = 16;

    explicit ForeignListener(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(stop_) != 0 || ::pipe(bytes_) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(stop_[1]);
            ::close(bytes_[0]);
            serve(path, ready[1]);
        }
        ::close(ready[1]);
        ::close(stop_[0]);
        ::close(bytes_[1]);
        // The child says it listens, or closes the pipe when it cannot; both end the wait,
        // and so does the child's own time limit.
        char answer = 0;
        listening_ = child_ > 0 && ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
    }

    ~ForeignListener() { received(); }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool listening() const { return listening_; }

    // Ends the child and gives every byte it received, over all connections.
    std::string received() {
        if (child_ <= 0) {
            return received_;
        }
        ::close(stop_[1]);
        char block[512];
        ssize_t n = 0;
        while ((n = ::read(bytes_[0], block, sizeof block)) > 0) {
            received_.append(block, static_cast<size_t>(n));
        }
        ::close(bytes_[0]);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
        return received_;
    }

  private:
    // The child's body: only system calls from here on.
    [[noreturn]] void serve(const std::string& path, int ready) {
        ::alarm(kLifeSeconds);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(),
                    std::min(path.size(), sizeof address.sun_path - 1));
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0 ||
            ::listen(listener, 8) != 0 || ::write(ready, "1", 1) != 1) {
            ::_exit(1);
        }
        ::close(ready);
        // A fixed table: nothing is allocated in the child of a process with threads.
        pollfd watched[kMaxConnections + 2] = {{stop_[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (size_t i = 2; i < std::size(watched); ++i) {
            watched[i] = {-1, 0, 0};
        }
        for (;;) {
            if (::poll(watched, std::size(watched), -1) < 0) {
                ::_exit(1);
            }
            if (watched[0].revents != 0) {
                drain(listener, watched);  // what was sent before the test asked
                ::_exit(0);
            }
            if (watched[1].revents != 0) {
                take(::accept(listener, nullptr, nullptr), watched);
            }
            for (size_t i = 2; i < std::size(watched); ++i) {
                if (watched[i].fd < 0 || watched[i].revents == 0) {
                    continue;
                }
                char block[512];
                const ssize_t n = ::read(watched[i].fd, block, sizeof block);
                if (n > 0) {
                    ::write(bytes_[1], block, static_cast<size_t>(n));
                } else {
                    ::close(watched[i].fd);
                    watched[i] = {-1, 0, 0};
                }
            }
        }
    }

    // Takes the connections still waiting and reads what each one holds, without waiting for
    // more.
    template <size_t N>
    void drain(int listener, pollfd (&watched)[N]) {
        int connection = -1;
        while ((connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
            take(connection, watched);
        }
        for (size_t i = 2; i < N; ++i) {
            char block[512];
            ssize_t n = 0;
            while (watched[i].fd >= 0 &&
                   (n = ::recv(watched[i].fd, block, sizeof block, MSG_DONTWAIT)) > 0) {
                ::write(bytes_[1], block, static_cast<size_t>(n));
            }
        }
    }

    // Watches a new connection in a free slot; one that finds none is closed unread.
    template <size_t N>
    static void take(int connection, pollfd (&watched)[N]) {
        if (connection < 0) {
            return;
        }
        for (size_t i = 2; i < N; ++i) {
            if (watched[i].fd < 0) {
                watched[i] = {connection, POLLIN, 0};
                return;
            }
        }
        ::close(connection);
    }

    pid_t child_ = -1;
    int stop_[2] = {-1, -1};
    int bytes_[2] = {-1, -1};
    bool listening_ = false;
    std::string received_;
};
