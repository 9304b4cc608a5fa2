#include "novrel/HttpGet.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QEventLoop>
#include <QTimer>

namespace {

struct Result {
    QString error;
    QByteArray body;
};

Result get(ScriptedTcpServer& server) {
    Result result;
    QBuffer sink(&result.body);
    sink.open(QIODevice::WriteOnly);
    HttpGet get(QByteArray("http://127.0.0.1:") + QByteArray::number(server.port()) + "/f", &sink);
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
    return result;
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
        const Result result = get(server);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.body, c.body);
    }
}

}  // namespace
