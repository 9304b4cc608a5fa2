#pragma once

#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// One scripted connection on 127.0.0.1 (or ::1): the request is read, then each step sends bytes or
// waits; the connection closes after the last step.
class ScriptedTcpServer {
  public:
    using Step = std::variant<std::string, std::chrono::milliseconds>;

    explicit ScriptedTcpServer(std::vector<Step> steps, int family = AF_INET)
        : steps_(std::move(steps)) {
        const LoopbackListener listener = listenOnLoopback(1, family);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedTcpServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    std::string request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

  private:
    void serve() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        char buffer[70000];
        std::string received;
        while (received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            request_ = received;
        }
        for (const Step& step : steps_) {
            if (const auto* bytes = std::get_if<std::string>(&step)) {
                ::send(client, bytes->data(), bytes->size(), MSG_NOSIGNAL);
            } else {
                std::this_thread::sleep_for(std::get<std::chrono::milliseconds>(step));
            }
        }
        ::close(client);
    }

    std::vector<Step> steps_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string request_;
};
