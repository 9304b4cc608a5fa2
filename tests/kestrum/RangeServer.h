#pragma once

#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// An HTTP server on 127.0.0.1 (or ::1) that serves one blob to every request, one connection after
// the other, a little at a time so that a test can pause in the middle. A request with
// "Range: bytes=N-" gets a 206 with the rest of the blob and no Content-Range header, as
// some servers answer.
class RangeServer {
  public:
    explicit RangeServer(std::string blob, std::chrono::milliseconds answerDelay = {},
                         int family = AF_INET)
        : blob_(std::move(blob)), answerDelay_(answerDelay) {
        const LoopbackListener listener = listenOnLoopback(8, family);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~RangeServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    int connections() const { return connections_; }

  private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            ++connections_;
            answer(client);
            ::close(client);
        }
    }
    void answer(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        std::this_thread::sleep_for(answerDelay_);
        size_t from = 0;
        std::string head;
        if (const size_t range = request.find("Range: bytes="); range != std::string::npos) {
            from = std::stoull(request.substr(range + 13));
            head = "HTTP/1.1 206 Partial Content\r\n";
        } else {
            head = "HTTP/1.1 200 OK\r\n";
        }
        from = std::min(from, blob_.size());
        head += "Content-Length: " + std::to_string(blob_.size() - from) + "\r\n\r\n";
        if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) < 0) {
            return;
        }
        constexpr size_t kChunk = 4096;
        for (size_t at = from; at < blob_.size() && !stopping_; at += kChunk) {
            const size_t size = std::min(kChunk, blob_.size() - at);
            if (::send(client, blob_.data() + at, size, MSG_NOSIGNAL) < 0) {
                return;  // the client went away: paused
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::string blob_;
    std::chrono::milliseconds answerDelay_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};
