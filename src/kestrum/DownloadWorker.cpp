#include "DownloadWorker.h"

#include "ResponseHead.h"
#include "TcpConnect.h"
#include "common/AsciiText.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/WriteAll.h"

#include <QString>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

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

// The system's reason for an error, in the language of the user's locale, as GBK text.
std::string systemErrorText(int error) {
    return gbk::encode(QString::fromLocal8Bit(std::strerror(error)));
}

const std::string& startText() {
    static const std::string text = "\r\n\r\n" + gbk::fromUtf8("◇·开始下载.....");
    return text;
}

std::string connectedText(const std::string& address) {
    return "\r\n\r\n" + gbk::fromUtf8("◇·已连接到 ") + address;
}

const std::string& finishedText() {
    static const std::string text = "\r\n" + gbk::fromUtf8("◇·下载完毕！");
    return text;
}

}  // namespace

DownloadWorker::DownloadWorker(std::string host, uint16_t port, std::string request,
                               std::string savePath, std::shared_ptr<TaskShared> shared,
                               TaskReporter& reporter)
    : Host(trimBlanks(host)),
      Port(port),
      Request(trimBlanks(request)),
      SavePath(trimBlanks(savePath)),
      shared_(std::move(shared)),
      reporter_(reporter) {}

void DownloadWorker::setState(TaskState state) {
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
        setState(kFailed);
        return;
    }
    const tcpconnect::Connection connection = tcpconnect::connectTo(Host, Port);
    if (connection.noSocket) {
        reporter_.showMessage(gbk::fromUtf8("初始化失败！"));
        setState(kFailed);
        return;
    }
    const Descriptor socket{connection.socket};
    if (socket.fd < 0) {
        return;  // not resolved or not accepted: the row keeps its state and cells
    }
    if (!sendAll(socket.fd, request)) {
        return;
    }
    const bool headComplete = receiveHead(socket.fd);
    // After the server's answer, which begins the log: the address of a name that has
    // several, IPv6 and IPv4, is the one thing the answer does not tell.
    reporter_.appendLog(connectedText(connection.address));
    if (!headComplete) {
        return;
    }
    const ResponseHead head = readHead(buffer_.data());
    if (head.kind == ResponseHead::Kind::Refused) {
        setState(kFailed);
        return;
    }
    if (head.kind == ResponseHead::Kind::Unreadable) {
        return;
    }

    const std::string localPath = fsname::toSystem(SavePath);
    const std::filesystem::path folder = std::filesystem::path(localPath).parent_path();
    if (std::error_code error; !std::filesystem::create_directories(folder, error) && error) {
        cannotWrite("无法创建文件夹", folder.string(), error.value());
        return;
    }
    // A partial answer continues the file; a whole one replaces it.
    const bool partial = head.kind == ResponseHead::Kind::Partial;
    Descriptor file{::open(localPath.c_str(),
                           partial ? O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC
                                   : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           0644)};
    if (file.fd < 0) {
        cannotWrite("无法创建文件", localPath, errno);
        return;
    }
    uint64_t offset = 0;
    if (partial) {
        struct stat st {};
        offset = ::fstat(file.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        // A range that does not begin where the file ends would append the wrong bytes.
        if (head.hasRange && head.rangeStart != offset) {
            setState(kFailed);
            return;
        }
    }
    shared_->done = static_cast<int64_t>(offset);
    setState(kDownloading);
    reporter_.appendLog(startText());
    reporter_.setSize(head.length > 0 ? std::to_string(head.length + offset)
                                      : gbk::fromUtf8("未知大小"));
    receiveBody(socket.fd, file.fd, offset, head.length);
}

void DownloadWorker::cannotWrite(const char* what, const std::string& systemPath, int error) {
    // Once for this run, in the log and in a message: the task fails before a byte is written.
    const std::string text = gbk::fromUtf8(what) + gbk::fromUtf8("“") +
                             fsname::fromSystem(systemPath) + gbk::fromUtf8("”：") +
                             systemErrorText(error);
    reporter_.appendLog("\r\n" + text);
    reporter_.showMessage(text);
    setState(kFailed);
}

bool DownloadWorker::receiveHead(int socket) {
    buffer_.assign(kBufferSize, 0);
    filled_ = 0;
    size_t found = std::string::npos;
    while (found == std::string::npos) {
        const ssize_t n = receive(socket, buffer_.data() + filled_, kMaxHeader - filled_);
        if (n > 0) {
            filled_ += static_cast<size_t>(n);
            found = std::string_view(buffer_.data(), filled_).find("\r\n\r\n");
        }
        if (n <= 0 || (found == std::string::npos && filled_ == kMaxHeader)) {
            reporter_.setLog(std::string(buffer_.data(), std::strlen(buffer_.data())));
            return false;  // closed, failed, or a header too large: nothing to write
        }
    }
    headerEnd_ = found + 4;
    reporter_.setLog(std::string(buffer_.data(), std::strlen(buffer_.data())));
    return true;
}

void DownloadWorker::receiveBody(int socket, int file, uint64_t offset, uint64_t length) {
    // The first block's body begins after the header; later blocks are all body.
    size_t bodyStart = headerEnd_;
    for (;;) {
        uint64_t part = filled_ - bodyStart;
        const uint64_t received = Received;
        if (length > 0 && received + part > length) {
            part = length - received;
        }
        const bool written = writeAll(file, buffer_.data() + bodyStart, static_cast<size_t>(part));
        // Only what reached the file counts, so the done cell and the next range match it.
        Received = received + (written ? part : 0);
        shared_->done = static_cast<int64_t>(offset + Received);
        if (!written) {
            reporter_.appendLog("\r\n" + systemErrorText(errno));
            setState(kPaused);
            return;
        }
        if (shared_->removed) {
            return;
        }
        // All bytes in: finished, even when a pause came with the last block; paused, a
        // complete file would be resumed with a range past its end.
        if (length > 0 && Received >= length) {
            break;
        }
        if (shared_->state == kPaused) {
            return;  // the row stays paused
        }
        const ssize_t n = receive(socket, buffer_.data(), kMaxHeader);
        if (n == 0 && length > 0) {
            // Closed before the length was reached: the download broke off, it is not
            // finished. Paused, it can be started again from where it stopped.
            reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·连接已断开，下载未完成。"));
            setState(kPaused);
            return;
        }
        if (n == 0) {
            break;  // the server closed: how a download of unknown length ends
        }
        if (n < 0) {
            // The connection broke: the task is paused, so it can be started again.
            setState(kPaused);
            return;
        }
        filled_ = static_cast<size_t>(n);
        bodyStart = 0;
    }
    reporter_.appendLog(finishedText());
    setState(kFinished);
}
