#include "TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer(const QHostAddress& address) {
    server_.listen(address, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            serve(socket);
        }
    });
}

void TestHttpServer::serve(QTcpSocket* socket) {
    ++connections;
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { received_.remove(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        QByteArray& received = received_[socket];
        const bool complete = received.contains("\r\n\r\n");
        received += socket->readAll();
        if (complete || !received.contains("\r\n\r\n")) {
            return;  // answered already, or the request is not all there yet
        }
        const QByteArray requestLine = received.left(received.indexOf("\r\n"));
        requestLines << requestLine;
        requestHeaders << received.left(received.indexOf("\r\n\r\n"));
        const QByteArray target = requestLine.split(' ').value(1);
        const int delayMs = answers_.value(target).delayMs;
        QTimer::singleShot(delayMs, socket, [this, socket, target] { respond(socket, target); });
    });
}

void TestHttpServer::respond(QTcpSocket* socket, const QByteArray& target) {
    const Answer answer = answers_.value(target, Answer{404, "not found"});
    QByteArray reply = (answer.keepAlive ? "HTTP/1.1 " : "HTTP/1.0 ") +
                       QByteArray::number(answer.status) +
                       (answer.status == 200   ? " OK"
                        : answer.status == 404 ? " Not Found"
                                               : " Error") +
                       "\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    reply += "Content-Type: " + answer.contentType + "\r\n";
    reply += answer.keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    reply += answer.cutAfter >= 0 ? answer.body.left(answer.cutAfter) : answer.body;
    socket->write(reply);
    if (answer.keepAlive) {
        received_[socket].clear();  // ready for the next request on this connection
        return;
    }
    if (answer.cutAfter >= 0) {
        socket->flush();
        socket->abort();
        return;
    }
    socket->disconnectFromHost();
}
