#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

class QIODevice;

// One HTTP GET over a plain TCP connection. The request target goes on the wire exactly as
// given, byte for byte (a GBK file name is not percent-encoded), with the request headers
// the updater has always sent. The body goes to a sink as it arrives; progress is reported
// as it goes. A status other than 2xx is a failure whose text is the status line.
class HttpGet : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kAccept = "text/html, */*";
    static constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

    // address: "http://host[:port]/target", the target as raw bytes.
    HttpGet(const QByteArray& address, QIODevice* sink, QObject* parent = nullptr);
    ~HttpGet() override;

    // Stops the transfer once the body passes limit bytes, without reading the rest: the sink
    // keeps the first limit bytes and the transfer ends as a success, with passedLimit() true.
    void setLimit(qint64 limit) { limit_ = limit; }
    bool passedLimit() const { return passedLimit_; }

    // Resolves the host and connects to its addresses, IPv6 and IPv4, in the resolver's order:
    // each has a few seconds to accept before the next one is tried.
    void start();
    void abort();

    // The connection to given addresses, tried in order, each for at most perAddress; start()
    // calls it with the resolver's answer.
    static constexpr std::chrono::milliseconds kPerAddress{5000};
    void connectFirst(const QList<QHostAddress>& addresses,
                      std::chrono::milliseconds perAddress = kPerAddress);

    // The answer's bytes as they arrive, and the server closing the connection: the socket's
    // handlers call these, and the fuzz target feeds them without a server.
    void receive(const QByteArray& bytes);
    void closedByServer();

  signals:
    void workBegin(qint64 expected);
    void work(qint64 done);
    void workEnd();
    // errorText is empty on success.
    void finished(const QString& errorText);

  private:
    void connectNext();
    void sendRequest();
    void readAvailable();
    bool parseHeader();
    void deliver(const QByteArray& bytes);
    void readChunks();
    void complete(const QString& errorText);

    QTcpSocket socket_;
    QList<QHostAddress> addresses_;  // not tried yet
    QTimer connectTimer_;            // runs while one address is being tried
    int lookupId_ = -1;              // the resolver's, while it works
    QIODevice* sink_;
    QByteArray host_;
    quint16 port_ = 80;
    QByteArray target_;
    QString addressError_;
    QByteArray buffer_;
    bool headerDone_ = false;
    bool chunked_ = false;
    qint64 expected_ = -1;  // Content-Length, -1 when the server gives none
    qint64 received_ = 0;
    qint64 limit_ = -1;  // none
    bool passedLimit_ = false;
    bool done_ = false;
};
