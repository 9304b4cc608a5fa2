#include "HttpGet.h"

#include <QHostInfo>
#include <QIODevice>
#include <QList>

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "common/HostPort.h"
#include "common/IntegerText.h"

namespace {

constexpr qint64 kMaxHeader = 64 * 1024;

// A failed connection in the C library's words, as every reason for a failed file is given;
// Qt's own text, which its translations may put in another language, only for a failure
// that has no errno of its own.
QString socketReason(QAbstractSocket::SocketError error, const QString& qtText) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
        case QAbstractSocket::SocketTimeoutError:
            return QString::fromLocal8Bit(std::strerror(ETIMEDOUT));
        case QAbstractSocket::HostNotFoundError:
            return QString::fromLocal8Bit(::gai_strerror(EAI_NONAME));
        case QAbstractSocket::SocketAccessError:
            return QString::fromLocal8Bit(std::strerror(EACCES));
        default:
            return qtText;
    }
}

}  // namespace

HttpGet::HttpGet(const QByteArray& address, QIODevice* sink, QObject* parent)
    : QObject(parent), sink_(sink) {
    const QByteArray scheme = "http://";
    if (!address.toLower().startsWith(scheme)) {
        addressError_ = QStringLiteral("Unsupported address: %1").arg(QString::fromLatin1(address));
        return;
    }
    const QByteArray rest = address.mid(scheme.size());
    const qsizetype slash = rest.indexOf('/');
    const QByteArray authority = slash < 0 ? rest : rest.left(slash);
    target_ = slash < 0 ? QByteArray("/") : rest.mid(slash);
    const std::optional<hostport::HostPort> split =
        hostport::split(std::string_view(authority.constData(), authority.size()));
    if (!split) {
        addressError_ = QStringLiteral("Invalid host in %1").arg(QString::fromLatin1(address));
        return;
    }
    if (split->port) {
        bool ok = false;
        port_ = QByteArray::fromStdString(*split->port).toUShort(&ok);
        if (!ok) {
            addressError_ = QStringLiteral("Invalid port in %1").arg(QString::fromLatin1(address));
        }
    }
    host_ = QByteArray::fromStdString(split->host);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connectTimer_.stop();
        sendRequest();
    });
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        if (addresses_.isEmpty()) {
            complete(QString::fromLocal8Bit(std::strerror(ETIMEDOUT)));
            socket_.abort();
        } else {
            connectNext();
        }
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &HttpGet::readAvailable);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        readAvailable();
        closedByServer();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            return;
        }
        if (connectTimer_.isActive() && !addresses_.isEmpty()) {
            // This address failed to connect: the next one, once the socket is out of its
            // own handler.
            connectTimer_.stop();
            QMetaObject::invokeMethod(this, &HttpGet::connectNext, Qt::QueuedConnection);
            return;
        }
        complete(socketReason(error, socket_.errorString()));
    });
}

HttpGet::~HttpGet() {
    // The socket outlives the members its handlers use: it must not call them any more.
    socket_.disconnect(this);
    socket_.abort();
}

void HttpGet::start() {
    if (!addressError_.isEmpty()) {
        complete(addressError_);
        return;
    }
    lookupId_ =
        QHostInfo::lookupHost(QString::fromLatin1(host_), this, [this](const QHostInfo& found) {
            lookupId_ = -1;
            if (found.addresses().isEmpty()) {
                complete(socketReason(QAbstractSocket::HostNotFoundError, found.errorString()));
                return;
            }
            connectFirst(found.addresses());
        });
}

void HttpGet::connectFirst(const QList<QHostAddress>& addresses,
                           std::chrono::milliseconds perAddress) {
    addresses_ = addresses;
    connectTimer_.setInterval(perAddress);
    if (addresses_.isEmpty()) {
        complete(socketReason(QAbstractSocket::HostNotFoundError, {}));
        return;
    }
    connectNext();
}

void HttpGet::connectNext() {
    if (done_) {
        return;
    }
    socket_.abort();
    connectTimer_.start();
    socket_.connectToHost(addresses_.takeFirst(), port_);
}

void HttpGet::abort() {
    complete(QStringLiteral("Aborted."));
    socket_.abort();
}

void HttpGet::sendRequest() {
    QByteArray request = "GET " + target_ + " HTTP/1.0\r\n";
    const hostport::HostPort server{
        host_.toStdString(),
        port_ != 80 ? std::optional<std::string>(std::to_string(port_)) : std::nullopt};
    request += "Host: " + QByteArray::fromStdString(hostport::join(server)) + "\r\n";
    request += "Accept: " + QByteArray(kAccept) + "\r\n";
    request += "User-Agent: " + QByteArray(kUserAgent) + "\r\n";
    request += "Connection: close\r\n\r\n";
    socket_.write(request);
}

void HttpGet::readAvailable() {
    if (!done_) {
        receive(socket_.readAll());
    }
}

void HttpGet::receive(const QByteArray& bytes) {
    if (done_) {
        return;
    }
    buffer_ += bytes;
    if (!headerDone_ && !parseHeader()) {
        return;
    }
    if (chunked_) {
        readChunks();
    } else if (!buffer_.isEmpty()) {
        deliver(std::exchange(buffer_, {}));
    }
    if (!done_ && expected_ >= 0 && received_ >= expected_) {
        complete({});
        socket_.abort();
    }
}

void HttpGet::closedByServer() {
    if (!headerDone_) {
        complete(QStringLiteral("Connection closed gracefully."));
    } else if (chunked_) {
        // The last chunk (size 0) completes a chunked answer; a close before it cut the file.
        complete(QStringLiteral("Connection closed before the whole file arrived (%1 bytes).")
                     .arg(received_));
    } else if (expected_ >= 0 && received_ < expected_) {
        complete(QStringLiteral("Connection closed before the whole file arrived (%1 of %2 bytes).")
                     .arg(received_)
                     .arg(expected_));
    } else {
        complete({});
    }
}

bool HttpGet::parseHeader() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > kMaxHeader) {
            complete(QStringLiteral("The server's answer has no end of header."));
            socket_.abort();
        }
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> status = statusLine.split(' ');
    const int code = status.value(1).toInt();
    if (code < 200 || code > 299) {
        complete(QString::fromLatin1(statusLine));
        socket_.abort();
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // A length that is not a number would otherwise read as 0: an empty file taken
            // for the whole one.
            const auto length =
                integertext::parseDecimal(std::string_view(value.constData(), value.size()));
            if (!length || *length > uint64_t(std::numeric_limits<qint64>::max())) {
                complete(QStringLiteral("Bad Content-Length in the server's answer."));
                socket_.abort();
                return false;
            }
            expected_ = qint64(*length);
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked_ = true;
        }
    }
    buffer_.remove(0, end + 4);
    headerDone_ = true;
    emit workBegin(chunked_ ? -1 : expected_);
    return true;
}

void HttpGet::deliver(const QByteArray& arrived) {
    const bool passes = limit_ >= 0 && arrived.size() > limit_ - received_;
    const QByteArray bytes = passes ? arrived.left(limit_ - received_) : arrived;
    if (sink_ != nullptr && sink_->write(bytes) != bytes.size()) {
        complete(sink_->errorString());
        socket_.abort();
        return;
    }
    received_ += bytes.size();
    emit work(received_);
    if (passes) {
        passedLimit_ = true;
        complete({});
        socket_.abort();
    }
}

void HttpGet::readChunks() {
    while (!done_) {
        const qsizetype lineEnd = buffer_.indexOf("\r\n");
        if (lineEnd < 0) {
            return;
        }
        bool ok = false;
        const qint64 size = buffer_.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            complete(QStringLiteral("Bad chunk in the server's answer."));
            socket_.abort();
            return;
        }
        if (size == 0) {
            complete({});
            socket_.abort();
            return;
        }
        // The size line, the chunk and its CR LF; compared so that no sum can overflow.
        if (buffer_.size() - lineEnd - 4 < size) {
            return;
        }
        deliver(buffer_.mid(lineEnd + 2, size));
        buffer_.remove(0, lineEnd + 2 + size + 2);
    }
}

void HttpGet::complete(const QString& errorText) {
    if (done_) {
        return;
    }
    done_ = true;
    connectTimer_.stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    emit workEnd();
    emit finished(errorText);
}
