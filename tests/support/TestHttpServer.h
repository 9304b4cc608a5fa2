#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 (or ::1) for the tests: each raw request target (bytes as they
// came on the wire) has a scripted answer: a status and a body, a delay before answering, or a
// connection cut part-way through the body. Unknown targets get 404. Every request line is
// kept, so a test can see exactly what bytes a client sent.
class TestHttpServer : public QObject {
    Q_OBJECT
  public:
    struct Answer {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        qint64 cutAfter = -1;    // close the connection after this many body bytes
        bool keepAlive = false;  // HTTP/1.1, the connection left open for the next request
        QByteArray contentType = "application/octet-stream";
    };

    explicit TestHttpServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

    quint16 port() const { return server_.serverPort(); }
    // "127.0.0.1:port", or "[::1]:port" on the IPv6 loopback address.
    QString hostAndPort() const {
        const QHostAddress address = server_.serverAddress();
        return (address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2")
                                                                    : QStringLiteral("%1:%2"))
            .arg(address.toString())
            .arg(port());
    }

    void answer(const QByteArray& target, Answer answer) { answers_[target] = std::move(answer); }
    void answer(const QByteArray& target, const QByteArray& body) {
        answers_[target] = Answer{200, body};
    }

    QList<QByteArray> requestLines;
    QList<QByteArray> requestHeaders;  // each request's header block, request line included
    int connections = 0;               // accepted so far

  private:
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QByteArray& target);

    // The server goes first when the test server ends: its connections still use the rest.
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> received_;
    QTcpServer server_;
};
