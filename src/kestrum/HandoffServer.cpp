#include "HandoffServer.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

bool peerIsThisUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                        &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

}  // namespace

HandoffServer::HandoffServer(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &HandoffServer::accept);
}

bool HandoffServer::listen() {
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(500)) {
        return false;  // the first Kestrum keeps the trigger
    }
    QLocalServer::removeServer(path_);  // left by a Kestrum that died
    return server_.listen(path_);
}

void HandoffServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine().trimmed() == handofflink::kTriggerLine) {
                    // Later, from the event loop: a dialog the trigger opens must not hold up
                    // the reading of what comes next on the socket.
                    QMetaObject::invokeMethod(this, &HandoffServer::triggered,
                                              Qt::QueuedConnection);
                }
            }
        });
    }
}
