#include "HandoffServer.h"

#include "common/HandoffLink.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool peerIsThisUser(int fd) {
    return handofflink::peerUser(fd) == ::getuid();
}

}  // namespace

HandoffServer::HandoffServer(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    resumeAccepting_.setSingleShot(true);
    resumeAccepting_.setInterval(200);
    connect(&resumeAccepting_, &QTimer::timeout, this, [this] { listening_->setEnabled(true); });
}

HandoffServer::~HandoffServer() {
    for (auto& [fd, peer] : peers_) {
        ::close(fd);
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(QFile::encodeName(path_).constData());
    }
}

bool HandoffServer::listen() {
    const QByteArray path = QFile::encodeName(path_);
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(500) && peerIsThisUser(static_cast<int>(probe.socketDescriptor()))) {
        return false;  // the first Kestrum keeps the trigger
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Left by a Kestrum that died, or a listener of another user, who is not answered.
    ::unlink(path.constData());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(listener_, 16) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        return false;
    }
    listening_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(listening_.get(), &QSocketNotifier::activated, this, &HandoffServer::acceptPending);
    return true;
}

void HandoffServer::acceptPending() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: wait a little instead of spinning; keep listening.
                listening_->setEnabled(false);
                resumeAccepting_.start();
            }
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        if (!peerIsThisUser(fd) || peers_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        Peer& peer = peers_[fd];
        peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { read(fd); });
        peer.deadline = std::make_unique<QTimer>();
        peer.deadline->setSingleShot(true);
        connect(peer.deadline.get(), &QTimer::timeout, this, [this, fd] { drop(fd); });
        peer.deadline->start(kConnectionLifeMs);
    }
}

void HandoffServer::read(int fd) {
    auto found = peers_.find(fd);
    if (found == peers_.end()) {
        return;
    }
    std::string& line = found->second.line;
    char block[512];
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        drop(fd);
        return;
    }
    for (int i = takeTriggerLines(line, std::string_view(block, static_cast<size_t>(n))); i > 0;
         --i) {
        // Later, from the event loop: a dialog the trigger opens must not hold up the reading
        // of what comes next on the socket.
        QMetaObject::invokeMethod(this, &HandoffServer::triggered, Qt::QueuedConnection);
    }
    if (line.size() > kMaxLine) {
        drop(fd);
    }
}

void HandoffServer::drop(int fd) {
    auto found = peers_.find(fd);
    if (found == peers_.end()) {
        return;
    }
    found->second.notifier->setEnabled(false);
    found->second.deadline->stop();
    // Destroyed later: this may run inside the notifier's or the timer's own signal.
    found->second.notifier.release()->deleteLater();
    found->second.deadline.release()->deleteLater();
    peers_.erase(found);
    ::close(fd);
}

int HandoffServer::takeTriggerLines(std::string& line, std::string_view received) {
    int triggers = 0;
    for (const char c : received) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (QByteArray::fromStdString(line).trimmed() == handofflink::kTriggerLine) {
            ++triggers;
        }
        line.clear();
    }
    return triggers;
}
