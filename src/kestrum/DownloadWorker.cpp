#include "DownloadWorker.h"

#include "Redirect.h"
#include "ResponseHead.h"
#include "TcpConnect.h"
#include "common/AsciiText.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/HostPort.h"
#include "common/IntegerText.h"
#include "common/WriteAll.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// While it lives, writing to a connection the server has closed gives this thread EPIPE
// rather than a signal that ends the program: the TLS library writes with write(), which
// cannot be told MSG_NOSIGNAL.
class BrokenPipeSignalBlocked {
  public:
    BrokenPipeSignalBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~BrokenPipeSignalBlocked() {
        const timespec now{};
        while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    BrokenPipeSignalBlocked(const BrokenPipeSignalBlocked&) = delete;
    BrokenPipeSignalBlocked& operator=(const BrokenPipeSignalBlocked&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t before_{};
};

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
    return gbk::encode(QString::fromStdString(systemReason(error)));
}

// "host" or "host:8443": the port is written when it is not the scheme's own.
std::string authority(const std::string& scheme, const std::string& host, uint16_t port) {
    const std::string written = hostport::inAddress(host);
    return port == requesttarget::defaultPort(scheme) ? written
                                                      : written + ":" + std::to_string(port);
}

std::string seconds(std::chrono::milliseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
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
                               TaskReporter& reporter, DownloadOptions options)
    : Host(trimBlanks(host)),
      Port(port),
      Request(trimBlanks(request)),
      SavePath(trimBlanks(savePath)),
      shared_(std::move(shared)),
      reporter_(reporter),
      options_(std::move(options)) {}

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

DownloadWorker::Hop DownloadWorker::firstHop() const {
    // The task's host and port (the custom port field may have changed it) with the scheme and
    // path of the request's target.
    Hop hop{{"http", {}, "/"}, Host, Port};
    if (const std::optional<requesttarget::Url> target = requesttarget::absoluteTarget(Request)) {
        hop.address = *target;
    } else {
        const size_t blank = Request.find(' ');
        const size_t end = std::min(Request.find_first_of(" \r", blank + 1), Request.size());
        if (blank != std::string::npos) {
            hop.address.path = Request.substr(blank + 1, end - blank - 1);
        }
    }
    hop.address.authority = authority(hop.address.scheme, Host, Port);
    return hop;
}

void DownloadWorker::Execute() {
    const BrokenPipeSignalBlocked brokenPipe;
    std::string request = Request;
    Hop hop = firstHop();
    std::unique_ptr<Connection> connection;
    for (int hops = 0;; ++hops) {
        const std::string wire = requesttarget::inOriginForm(request) + "\r\n\r\n";
        if (wire.size() + 1 > kBufferSize) {
            // Cut, it would be another request: it is refused whole.
            reporter_.showMessage(gbk::fromUtf8("请求太长（超过 65552 字节），无法发送！"));
            setState(kFailed);
            return;
        }
        connection = open(hop);
        if (!connection) {
            return;
        }
        if (const Transfer sent = connection->send(wire); sent.outcome != Outcome::Done) {
            waitEnded(sent);
            return;
        }
        Transfer ended;
        const bool headComplete = receiveHead(*connection, hops == 0, ended);
        // After the server's answer, which begins the log: the address of a name that has
        // several, IPv6 and IPv4, is the one thing the answer does not tell.
        reporter_.appendLog(connectedText(connectedTo_));
        if (trustedByTask_) {
            reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·证书未通过验证，按此任务的设置信任它。"));
        }
        if (!headComplete) {
            waitEnded(ended);  // closed, failed, stopped, or a header too large
            return;
        }
        const ResponseHead head = readHead(buffer_.data());
        const std::optional<std::string> location =
            requesttarget::headerValue(std::string_view(buffer_.data(), headerEnd_), "location");
        if (!redirect::isRedirect(head.status) || !location) {
            if (head.kind == ResponseHead::Kind::Refused) {
                setState(kFailed);
                return;
            }
            if (head.kind == ResponseHead::Kind::Unreadable) {
                return;
            }
            break;
        }
        const std::optional<requesttarget::Url> next = redirect::resolve(hop.address, *location);
        const std::optional<hostport::HostPort> server =
            next ? hostport::split(next->authority) : std::nullopt;
        uint16_t port = next ? requesttarget::defaultPort(next->scheme) : 0;
        bool usable = server.has_value();
        if (usable && server->port) {
            const std::optional<uint64_t> written = integertext::parseDecimal(*server->port);
            usable = written && *written > 0 && *written <= 65535;
            port = usable ? static_cast<uint16_t>(*written) : port;
        }
        if (!usable) {
            fail("◇·重定向的地址无法使用：" + *location);
            return;
        }
        if (hops == redirect::kMaxHops) {
            fail("◇·重定向超过 " + std::to_string(redirect::kMaxHops) + " 次，下载失败。");
            return;
        }
        reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·重定向到 ") + requesttarget::write(*next));
        request = redirect::follow(request, hop.address, *next, head.status);
        hop = {*next, server->host, port};
    }
    const ResponseHead head = readHead(buffer_.data());

    if (shared_->removed) {
        return;  // deleted meanwhile, perhaps with its file: nothing is made again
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
    receiveBody(*connection, file.fd, offset, head.length);
}

std::unique_ptr<Connection> DownloadWorker::open(const Hop& hop) {
    const tcpconnect::Connected connected =
        tcpconnect::connectTo(hop.host, hop.port, tcpconnect::kPerAddress, &interrupt_);
    if (connected.interrupted) {
        waitEnded({Outcome::Interrupted});
        return nullptr;
    }
    if (connected.noSocket) {
        reporter_.showMessage(gbk::fromUtf8("初始化失败！"));
        setState(kFailed);
        return nullptr;
    }
    if (connected.socket < 0) {
        // Not resolved or not accepted: the row keeps its state and cells; the log says so.
        reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·无法连接到 ") + hop.address.authority);
        return nullptr;
    }
    connectedTo_ = connected.address;
    trustedByTask_ = false;
    const Waiting waiting{interrupt_, options_.readTimeout};
    if (hop.address.scheme != "https") {
        return plainConnection(connected.socket, waiting);
    }
    TlsOpening tls = startTls(connected.socket, hop.host, options_.trustedCertificate, waiting);
    if (tls.outcome != Outcome::Done) {
        reporter_.appendLog(connectedText(connectedTo_));  // no answer came to begin the log
    }
    if (tls.refused) {
        fail("◇·" + hop.address.authority + " 的证书未通过验证（" + tls.refused->problem +
             "），下载失败。");
        tls.refused->server = hop.address.authority;
        reporter_.certificateRefused(*tls.refused);
        return nullptr;
    }
    if (tls.outcome != Outcome::Done) {
        waitEnded({tls.outcome, 0, "TLS: " + tls.reason});
        return nullptr;
    }
    trustedByTask_ = tls.trustedByTask;
    return std::move(tls.connection);
}

void DownloadWorker::fail(const std::string& utf8Line) {
    reporter_.appendLog("\r\n" + gbk::encode(QString::fromStdString(utf8Line)));
    setState(kFailed);
}

void DownloadWorker::waitEnded(const Transfer& transfer) {
    switch (transfer.outcome) {
        case Outcome::Interrupted:
            // Paused or deleted: a deleted row is gone, a paused one stays paused (a pause
            // may come before the answer, while the row still shows its old state).
            if (!shared_->removed) {
                setState(kPaused);
            }
            return;
        case Outcome::TimedOut:
            fail("◇·服务器 " + seconds(options_.readTimeout) + " 秒没有发送数据，下载失败。");
            return;
        case Outcome::Failed:
            fail("◇·" + transfer.reason);
            return;
        default:
            return;
    }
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

bool DownloadWorker::receiveHead(Connection& connection, bool firstHop, Transfer& ended) {
    buffer_.assign(kBufferSize, 0);
    filled_ = 0;
    size_t found = std::string::npos;
    Transfer got{Outcome::Done};
    while (found == std::string::npos && got.outcome == Outcome::Done && filled_ < kMaxHeader) {
        got = connection.receive(buffer_.data() + filled_, kMaxHeader - filled_);
        if (got.outcome == Outcome::Done) {
            filled_ += got.bytes;
            found = std::string_view(buffer_.data(), filled_).find("\r\n\r\n");
        }
    }
    // The text up to the first zero byte, as the log has always shown the answer.
    const std::string text(buffer_.data(), std::strlen(buffer_.data()));
    if (firstHop) {
        reporter_.setLog(text);
    } else {
        reporter_.appendLog("\r\n\r\n" + text);
    }
    if (found == std::string::npos) {
        ended = got;
        return false;
    }
    headerEnd_ = found + 4;
    return true;
}

void DownloadWorker::receiveBody(Connection& connection, int file, uint64_t offset,
                                 uint64_t length) {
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
        const Transfer got = connection.receive(buffer_.data(), kMaxHeader);
        if (got.outcome == Outcome::Interrupted || got.outcome == Outcome::TimedOut) {
            waitEnded(got);
            return;
        }
        if (got.outcome == Outcome::Closed && length > 0) {
            // Closed before the length was reached: the download broke off, it is not
            // finished. Paused, it can be started again from where it stopped.
            reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·连接已断开，下载未完成。"));
            setState(kPaused);
            return;
        }
        if (got.outcome == Outcome::Closed) {
            break;  // the server closed: how a download of unknown length ends
        }
        if (got.outcome == Outcome::Failed) {
            // The connection broke: the task is paused, so it can be started again.
            reporter_.appendLog("\r\n" + gbk::fromUtf8("◇·连接中断：") +
                                gbk::encode(QString::fromStdString(got.reason)));
            setState(kPaused);
            return;
        }
        filled_ = got.bytes;
        bodyStart = 0;
    }
    reporter_.appendLog(finishedText());
    setState(kFinished);
}
