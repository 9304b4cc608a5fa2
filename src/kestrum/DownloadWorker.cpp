#include "DownloadWorker.h"

#include "RequestPrep.h"
#include "common/AsciiText.h"
#include "common/GbkCodec.h"
#include "common/WriteAll.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

std::optional<uint64_t> decimal(const std::string& text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

bool sendAll(int socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

ssize_t receive(int socket, char* buffer, size_t size) {
    ssize_t n = 0;
    do {
        n = ::recv(socket, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Closes a descriptor when the worker leaves, however it leaves.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

const std::string& startText() {
    static const std::string text = "\r\n\r\n" + gbk::fromUtf8("◇·开始下载.....");
    return text;
}

const std::string& finishedText() {
    static const std::string text = "\r\n" + gbk::fromUtf8("◇·下载完毕！");
    return text;
}

}  // namespace

std::string ResolveHost(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
                sizeof text);
    ::freeaddrinfo(found);
    return text;
}

DownloadWorker::DownloadWorker(std::string host, uint16_t port, std::string request,
                               std::string savePath, std::shared_ptr<TaskShared> shared,
                               TaskReporter& reporter)
    : Host(trimBlanks(host)),
      Port(port),
      Request(trimBlanks(request)),
      SavePath(trimBlanks(savePath)),
      shared_(std::move(shared)),
      reporter_(reporter) {}

void DownloadWorker::setState(int state) {
    shared_->state = state;
    reporter_.setState(state);
}

std::string DownloadWorker::speedText(uint64_t received, uint32_t ticks) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1fkb/s",
                  ticks == 0 ? 0.0 : static_cast<double>(received) / ticks / 1024.0);
    return text;
}

void DownloadWorker::Execute() {
    const std::string request = Request + "\r\n\r\n";
    if (request.size() + 1 > kBufferSize) {
        // Cut, it would be another request: it is refused whole.
        reporter_.showMessage(gbk::fromUtf8("请求太长（超过 65552 字节），无法发送！"));
        setState(6);
        return;
    }
    Descriptor socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        reporter_.showMessage(gbk::fromUtf8("初始化失败！"));
        setState(6);
        return;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(Port);
    const std::string address = ResolveHost(Host);
    if (address.empty() || ::inet_pton(AF_INET, address.c_str(), &server.sin_addr) != 1 ||
        ::connect(socket.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        return;  // the row keeps its state and cells
    }
    if (!sendAll(socket.fd, request)) {
        return;
    }

    // The header may come in several blocks: they are collected until it is complete.
    std::vector<char> buffer(kBufferSize, 0);
    size_t filled = 0;
    size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        const ssize_t n = receive(socket.fd, buffer.data() + filled, kMaxHeader - filled);
        if (n > 0) {
            filled += static_cast<size_t>(n);
            headerEnd = std::string_view(buffer.data(), filled).find("\r\n\r\n");
        }
        if (n <= 0 || (headerEnd == std::string::npos && filled == kMaxHeader)) {
            reporter_.setLog(std::string(buffer.data(), std::strlen(buffer.data())));
            return;  // closed, failed, or a header too large: nothing to write
        }
    }
    const std::string answer(buffer.data(), std::strlen(buffer.data()));
    reporter_.setLog(answer);
    const std::vector<std::string> tokens = requestprep::SplitTokens(lowerAscii(answer), ',');
    if (tokens.size() < 2) {
        return;
    }
    const std::string status = trimBlanks(tokens[1]);
    if (status != "200" && status != "206") {
        setState(6);
        return;
    }
    std::optional<uint64_t> expected = 0;
    if (auto length = std::find(tokens.begin(), tokens.end(), "content-length:");
        length != tokens.end()) {
        expected = std::next(length) != tokens.end() ? decimal(*std::next(length)) : std::nullopt;
        if (!expected) {
            return;
        }
    }

    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(SavePath).parent_path(), ignored);
    uint64_t offset = 0;
    Descriptor file;
    if (status == "206") {
        file.fd = ::open(SavePath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        struct stat st {};
        offset = file.fd >= 0 && ::fstat(file.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        // A range that does not begin where the file ends would append the wrong bytes.
        if (auto range = std::find(tokens.begin(), tokens.end(), "content-range:");
            range != tokens.end()) {
            const std::string span =
                std::distance(range, tokens.end()) > 2 ? *std::next(range, 2) : std::string();
            if (decimal(span.substr(0, span.find('-'))) != offset) {
                setState(6);
                return;
            }
        }
    } else {
        file.fd = ::open(SavePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (file.fd < 0) {
        reporter_.appendLog("\r\n" + std::string(std::strerror(errno)));
        setState(6);
        return;
    }

    shared_->received = 0;
    setState(0);
    reporter_.appendLog(startText());
    reporter_.setSize(*expected > 0 ? std::to_string(*expected + offset)
                                    : gbk::fromUtf8("未知大小"));

    // The first block's body begins after the header; later blocks are all body.
    size_t bodyStart = headerEnd + 4;
    for (;;) {
        uint64_t part = filled - bodyStart;
        const uint64_t received = shared_->received;
        if (*expected > 0 && received + part > *expected) {
            part = *expected - received;
        }
        if (!writeAll(file.fd, buffer.data() + bodyStart, static_cast<size_t>(part))) {
            reporter_.appendLog("\r\n" + std::string(std::strerror(errno)));
            setState(1);
            return;
        }
        shared_->received = received + part;
        if (shared_->removed) {
            return;
        }
        const uint64_t done = shared_->received + offset;
        reporter_.setDone(done);
        if (*expected > 0) {
            char text[32];
            std::snprintf(
                text, sizeof text, "%.0f%%",
                static_cast<double>(done) / static_cast<double>(*expected + offset) * 100.0);
            reporter_.setPercent(text);
        }
        if (shared_->state == 1) {
            return;  // paused: the row stays paused
        }
        if (*expected > 0 && shared_->received >= *expected) {
            break;
        }
        const ssize_t n = receive(socket.fd, buffer.data(), kMaxHeader);
        if (n == 0 && *expected > 0) {
            // Closed before the length was reached: the download broke off, it is not
            // finished. Paused, it can be started again from where it stopped.
            reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·连接已断开，下载未完成。"));
            setState(1);
            return;
        }
        if (n == 0) {
            break;  // the server closed: how a download of unknown length ends
        }
        if (n < 0) {
            // The connection broke: the task is paused, so it can be started again.
            setState(1);
            return;
        }
        filled = static_cast<size_t>(n);
        bodyStart = 0;
    }
    reporter_.appendLog(finishedText());
    setState(2);
}
