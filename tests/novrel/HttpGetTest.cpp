#include "novrel/HttpGet.h"
#include "support/LoopbackListener.h"
#include "support/ScriptedTcpServer.h"
#include "support/UnansweredPort.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

struct Result {
    QString error;
    QByteArray body;
    bool passedLimit = false;
};

Result get(const QByteArray& address, qint64 limit = -1) {
    Result result;
    QBuffer sink(&result.body);
    sink.open(QIODevice::WriteOnly);
    HttpGet get(address, &sink);
    get.setLimit(limit);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&get, &HttpGet::finished, &loop, [&](const QString& error) {
        finished = true;
        result.error = error;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hang fails the row, bounded
    get.start();
    if (!finished) {
        loop.exec();
    }
    if (!finished) {
        result.error = QStringLiteral("<no end>");
    }
    result.passedLimit = get.passedLimit();
    return result;
}

Result get(uint16_t port, qint64 limit = -1) {
    return get(QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/f", limit);
}

TEST(HttpGet, AnswersOfEveryShape) {
    struct Case {
        const char* name;
        std::string answer;
        QString error;
        QByteArray body;
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        {"length", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n4.8\n", {}, "4.8\n"},
        {"chunked", chunked + "4\r\nabcd\r\n3;x=y\r\nefg\r\n0\r\n\r\n", {}, "abcdefg"},
        {"status", "HTTP/1.0 404 Not Found\r\n\r\n", "HTTP/1.0 404 Not Found", ""},
        // Found by the fuzzer: a negative chunk size took no bytes off the answer and looped
        // for ever. A size near the largest number overflowed the check for a whole chunk.
        {"negative chunk size", chunked + "4\r\nabcd\r\n-13\r\nefg\r\n0\r\n\r\n",
         "Bad chunk in the server's answer.", "abcd"},
        {"chunk size beyond any answer", chunked + "4\r\nabcd\r\n7fffffffffffffff\r\nefg",
         "Connection closed before the whole file arrived (4 bytes).", "abcd"},
        // A chunked answer ends with its last chunk; a close before it cut the file.
        {"chunked answer cut", chunked + "4\r\nabcd\r\n",
         "Connection closed before the whole file arrived (4 bytes).", "abcd"},
        // A length that is no number must not pass an empty file for the whole one.
        {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n4.8\n",
         "Bad Content-Length in the server's answer.", ""},
        {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\n4.8\n",
         "Bad Content-Length in the server's answer.", ""},
        {"length beyond any file",
         "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n4.8\n",
         "Bad Content-Length in the server's answer.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpServer server({c.answer});
        const Result result = get(server.port());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.body, c.body);
    }
}

// A limited transfer stops once the body passes the limit, without waiting for the rest: the
// server holds the rest back and then closes, which a transfer that read on reports as a cut
// file.
TEST(HttpGet, ALimitedTransferStopsOncePastItsLimit) {
    struct Case {
        const char* name;
        std::vector<ScriptedTcpServer::Step> answer;
        QByteArray body;
        bool passed;
    };
    const std::string endless = "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const auto hold = std::chrono::milliseconds(1000);
    const Case cases[] = {
        {"within", {"HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\n4.8     "}, "4.8     ", false},
        {"exactly the limit",
         {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n4.8       "},
         "4.8       ",
         false},
        {"past it, the rest held back", {endless + std::string(11, '9'), hold}, "9999999999", true},
        {"past it in pieces",
         {endless + "12345", std::chrono::milliseconds(50), "67890abc", hold},
         "1234567890",
         true},
        {"chunked past it", {chunked + "6\r\nabcdef\r\n6\r\nghijkl\r\n", hold}, "abcdefghij", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpServer server(c.answer);
        const Result result = get(server.port(), 10);
        EXPECT_EQ(result.error, QString());
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.passedLimit, c.passed);
    }
}

TEST(HttpGet, AnIPv6ServerIsReachedThroughItsBracketedAddress) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    struct Case {
        const char* name;
        QByteArray authority;  // with "%1" for the port
        QByteArray hostLine;
    };
    const Case cases[] = {
        {"address and port", "[::1]:%1", "Host: [::1]:%1\r\n"},
        {"written in full", "[0:0:0:0:0:0:0:1]:%1", "Host: [0:0:0:0:0:0:0:1]:%1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpServer server({answer}, AF_INET6);
        const QByteArray port = QByteArray::number(server.port());
        const Result result =
            get("http://" + QByteArray(c.authority).replace("%1", port) + "/novrel/f");
        EXPECT_EQ(result.error, QString());
        EXPECT_EQ(result.body, "ok");
        EXPECT_TRUE(QByteArray::fromStdString(server.request())
                        .contains(QByteArray(c.hostLine).replace("%1", port)))
            << server.request();
    }
    EXPECT_TRUE(get("http://[::1/f").error.startsWith(QStringLiteral("Invalid host")));
}

TEST(HttpGet, AddressesAreTriedInOrderUntilOneAccepts) {
    using namespace std::chrono_literals;
    // The name's first address is ::1, where the port does not answer; its second is
    // 127.0.0.1, where the server listens on the same port.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent IPv6 given up, then IPv4" : "refused IPv6, then IPv4");
        ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
        std::optional<RefusingPort> refusing;
        std::optional<SilentPort> quiet;
        if (silent) {
            quiet.emplace(AF_INET6, server.port());
        } else {
            refusing.emplace(AF_INET6, server.port());
        }
        QByteArray body;
        QBuffer sink(&body);
        sink.open(QIODevice::WriteOnly);
        HttpGet get("http://localhost:" + QByteArray::number(server.port()) + "/f", &sink);
        QEventLoop loop;
        QString error = QStringLiteral("<no end>");
        QObject::connect(&get, &HttpGet::finished, &loop, [&](const QString& text) {
            error = text;
            loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hang fails the row, bounded
        get.connectFirst(
            {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)},
            300ms);
        loop.exec();
        EXPECT_EQ(error, QString());
        EXPECT_EQ(body, "ok");
    }
}

// A failed connection gives the C library's reason, as a failed file does, whatever language
// Qt's own texts are set to.
TEST(HttpGet, AFailedConnectionGivesTheSystemsReason) {
    QTranslator qtTexts;
    ASSERT_TRUE(qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qtTexts);
    const LoopbackListener closed = listenOnLoopback(1);
    ::close(closed.fd);  // nothing listens on the port any more
    const Result result = get(closed.port);
    QCoreApplication::removeTranslator(&qtTexts);
    EXPECT_EQ(result.error, QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
}

}  // namespace
