// Downloads end to end against real servers: resuming, failures, request bodies, names and
// folders.
#include "KestrumWindowFixture.h"
#include "RangeServer.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "support/ScriptedTcpServer.h"
#include "support/TestHttpServer.h"

#include <QLocalSocket>
#include <QMimeData>

namespace {

using namespace std::chrono_literals;

TEST_F(KestrumWindowTest, PausedAndResumedFiveTimesEndsByteIdentical) {
    // The server answers a range with 206 and no Content-Range: only a range that starts
    // exactly where the file ends keeps the file right.
    const std::string source = blobOf(4 << 20, 11);
    RangeServer server(source);
    newTask(requestFor(server.port(), "/five.bin"));
    ASSERT_EQ(window->taskCount(), 1);
    window->selectRow(0);
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int pause = 0; pause < 5; ++pause) {
        const uint64_t at = random() % source.size();
        ASSERT_TRUE(waitFor([&] {
            return window->state(0) == kFinished ||
                   (window->state(0) == kDownloading && window->cell(0, 2).toULongLong() >= at);
        }));
        if (window->state(0) == kFinished) {
            break;  // the download outran this pause
        }
        window->btn6Click();
        if (random() % 2 == 0) {
            // Sometimes Start comes only after the worker has stopped: then the done cell
            // shows exactly the bytes in the file.
            ASSERT_TRUE(waitFor([&] { return !window->workerRunning(0); }));
            EXPECT_EQ(window->cell(0, 2).toLongLong(), QFileInfo(file("five.bin")).size());
            if (window->state(0) == kFinished) {
                break;  // the pause came with the last block
            }
        }
        window->btn5Click();
    }
    ASSERT_TRUE(waitFor([&] { return window->state(0) == kFinished; }, 60000));
    EXPECT_EQ(sha256(content(file("five.bin"))), sha256(QByteArray::fromStdString(source)));
    EXPECT_EQ(window->cell(0, 2), QString::number(source.size()));
    EXPECT_EQ(window->cell(0, 3), QStringLiteral("100%"));
}

TEST_F(KestrumWindowTest, AnIPv6ServerDownloadsPausesAndResumesAcrossARestart) {
    const std::string source = blobOf(2 << 20, 14);
    RangeServer server(source, {}, AF_INET6);
    const std::string hostLine = "Host: [::1]:" + std::to_string(server.port());
    // Handed off as Tolvane hands a captured request over: its bytes on the clipboard, then
    // the trigger on Kestrum's socket.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(handofflink::kRequestMimeType),
                  QByteArray::fromStdString("GET /v6.bin HTTP/1.1\r\n" + hostLine + "\r\n"));
    QApplication::clipboard()->setMimeData(data);
    withDialog([&](NewTaskDialog& dialog) {
        dialog.edt1->setText(downloads());
        dialog.btn2Click();
    });
    const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
    ASSERT_TRUE(window->listenForHandoff(socket));
    QLocalSocket sender;
    sender.connectToServer(socket.path);
    ASSERT_TRUE(sender.waitForConnected(2000));
    sender.write("quarvelintosky\n");
    sender.flush();
    ASSERT_TRUE(waitFor([&] { return window->taskCount() == 1; }));
    EXPECT_EQ(window->cell(0, 5), QStringLiteral("http://[::1]/v6.bin"));
    EXPECT_EQ(window->record(0)->Host, "::1");
    EXPECT_EQ(window->record(0)->Port, server.port());
    ASSERT_TRUE(waitFor([&] {
        return window->state(0) == kDownloading && window->cell(0, 2).toULongLong() > 100000;
    }));
    EXPECT_NE(window->record(0)->Log.find(gbk::fromUtf8("◇·已连接到 [::1]:") +
                                          std::to_string(server.port())),
              std::string::npos);
    window->selectRow(0);
    window->btn6Click();
    ASSERT_TRUE(waitFor([&] { return !window->workerRunning(0); }));
    ASSERT_LT(QFileInfo(file("v6.bin")).size(), static_cast<qint64>(source.size()));

    reopen();  // the task file carries the host
    ASSERT_EQ(window->taskCount(), 1);
    EXPECT_EQ(window->record(0)->Host, "::1");
    EXPECT_EQ(window->cell(0, 5), QStringLiteral("http://[::1]/v6.bin"));
    window->selectRow(0);
    window->btn5Click();
    ASSERT_TRUE(waitFor([&] { return window->state(0) == kFinished; }, 60000));
    EXPECT_EQ(sha256(content(file("v6.bin"))), sha256(QByteArray::fromStdString(source)));
    EXPECT_NE(window->record(0)->Request.find(hostLine), std::string::npos);
}

TEST_F(KestrumWindowTest, TheCustomPortFieldAppliesToAnIPv6Host) {
    ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")},
                             AF_INET6);
    newTask(QStringLiteral("GET /port.bin HTTP/1.1\r\nHost: [::1]:1\r\n"), {},
            QString::number(server.port()));
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(window->record(0)->Port, server.port());
    EXPECT_EQ(content(file("port.bin")), "ok");
    EXPECT_EQ(server.request(), "GET /port.bin HTTP/1.1\r\nHost: [::1]:1\r\n\r\n");
}

TEST_F(KestrumWindowTest, StartPressedTwiceHasOneWriter) {
    const std::string source = blobOf(300000, 12);
    RangeServer server(source, 300ms);  // both Starts come before the answer
    newTask(requestFor(server.port(), "/twice.bin"));
    window->selectRow(0);
    window->btn5Click();
    ASSERT_TRUE(waitFor([&] { return window->state(0) == kFinished; }));
    EXPECT_FALSE(waitFor([&] { return server.connections() > 1; }, 1000))
        << "a second worker reached the server";
    EXPECT_EQ(sha256(content(file("twice.bin"))), sha256(QByteArray::fromStdString(source)));
}

TEST_F(KestrumWindowTest, AFailedAnswerKeepsTheDoneCell) {
    struct Case {
        const char* name;
        std::string answer;
        QString extraHeader;
    };
    const Case cases[] = {
        {"302 without a place to go", "HTTP/1.1 302 Found\r\n\r\n", {}},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n", {}},
        {"range elsewhere",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-5/6\r\nContent-Length: 6\r\n\r\nabcdef",
         {}},
        {"request too long", "", QStringLiteral("X: ") + QString(70000, QLatin1Char('x'))},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray name = QByteArray(c.name).replace(' ', '-') + ".bin";
        writeFile(file(name.constData()), "abcd");
        ScriptedTcpServer server({c.answer});
        dialogs = {};
        dialogs.answers = {Dialogs::Answer::No};  // resume the 4 bytes there
        QString request = QStringLiteral("GET /%1 HTTP/1.1\r\n").arg(QString::fromLatin1(name));
        if (!c.extraHeader.isEmpty()) {
            request += c.extraHeader + QStringLiteral("\r\n");
        }
        newTask(request + QStringLiteral("Host: 127.0.0.1:%1\r\n").arg(server.port()));
        ASSERT_EQ(waitForState(row, kFailed), kFailed);
        EXPECT_TRUE(waitFor([&] { return !window->workerRunning(row); }));
        EXPECT_EQ(window->cell(row, 2), QStringLiteral("4"));
        EXPECT_EQ(content(file(name.constData())), "abcd");
        ++row;
    }
}

TEST_F(KestrumWindowTest, AFolderThatCannotBeMadeIsToldOnEachFailure) {
    writeFile(downloads(), "a file, not a folder");
    ScriptedTcpServer first({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    newTask(requestFor(first.port(), "/blocked.bin"));
    ASSERT_EQ(waitForState(0, kFailed), kFailed);
    const QString told = QStringLiteral("无法创建文件夹“%1”：").arg(downloads());
    ASSERT_TRUE(waitFor([&] { return !dialogs.messages.empty(); }));
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(told))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(window->record(0)->Log.ends_with(gbk::encode(dialogs.messages[0].text)));

    // Started again, it fails again and says so again: once for each run.
    ScriptedTcpServer second({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    window->record(0)->Port = second.port();
    window->selectRow(0);
    window->btn5Click();
    ASSERT_TRUE(waitFor([&] { return dialogs.messages.size() == 2; }));
    EXPECT_TRUE(dialogs.messages[1].text.startsWith(told));
    EXPECT_EQ(content(downloads()), "a file, not a folder");
}

TEST_F(KestrumWindowTest, APostBodyIsSentByteForByte) {
    ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    const std::string request =
        "POST /form.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
        "\r\n\r\nline\nnext\r\nlast";
    auto* data = new QMimeData;
    data->setText(gbk::decode(request));
    QApplication::clipboard()->setMimeData(data);
    withDialog([&](NewTaskDialog& dialog) {
        dialog.edt1->setText(downloads());
        dialog.btn2Click();
    });
    window->btn3Click();
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(server.request(), request + "\r\n\r\n");
}

TEST_F(KestrumWindowTest, RequestNamesNeverLeaveTheFolder) {
    struct Case {
        const char* name;
        QString target;
        QString rename;
        QString saved;  // the file in the downloads folder, or empty when refused
        QString message;
    };
    const Case cases[] = {
        {"quoted climb",
         QStringLiteral("/ok/\"../../escape.txt\""),
         {},
         QStringLiteral("escape.txt"),
         {}},
        {"quoted dot-dot", QStringLiteral("/ok/\"..\""), {}, QStringLiteral("noName"), {}},
        {"rename climbing",
         QStringLiteral("/a.bin"),
         QStringLiteral("../up.bin"),
         {},
         QStringLiteral("文件名“../up.bin”不可用：文件名不能含有“/”，也不能是“.”或“..”。")},
        {"rename dot-dot",
         QStringLiteral("/a.bin"),
         QStringLiteral(".."),
         {},
         QStringLiteral("文件名“..”不可用：文件名不能含有“/”，也不能是“.”或“..”。")},
        {"colon is a name character",
         QStringLiteral("/wiki/File:Example.jpg"),
         {},
         QStringLiteral("file:example.jpg"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
        dialogs = {};
        const int before = window->taskCount();
        newTask(QStringLiteral("GET %1 HTTP/1.1\r\nHost: 127.0.0.1:%2\r\n")
                    .arg(c.target)
                    .arg(server.port()),
                c.rename);
        if (c.saved.isEmpty()) {
            EXPECT_EQ(window->taskCount(), before);
            ASSERT_FALSE(dialogs.messages.empty());
            EXPECT_EQ(dialogs.messages.back().text, c.message);
            continue;
        }
        ASSERT_EQ(waitForState(before, kFinished), kFinished);
        EXPECT_EQ(window->cell(before, 0), c.saved);
        EXPECT_EQ(content(QDir(downloads()).filePath(c.saved)), "ok");
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(
        QFile::exists(QFileInfo(folder.path()).dir().filePath(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("up.bin"))));
}

TEST_F(KestrumWindowTest, ChineseFolderAndNameThroughDownloadRestartAndResume) {
    const QString chinese = folder.filePath(QStringLiteral("下载"));
    const std::string source = blobOf(2 << 20, 13);
    RangeServer server(source);
    auto handOff = [&](const char* name) {
        const std::string request =
            gbk::fromUtf8(name) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
            "\r\n";
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(handofflink::kRequestMimeType),
                      QByteArray::fromStdString("GET " + request));
        QApplication::clipboard()->setMimeData(data);
        withDialog([&](NewTaskDialog& dialog) {
            dialog.edt1->setText(chinese);
            dialog.btn2Click();
        });
        window->btn3Click();
    };
    handOff("/音乐/歌.bin");
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(sha256(content(chinese + QStringLiteral("/歌.bin"))),
              sha256(QByteArray::fromStdString(source)));
    window->selectRow(0);
    window->btn2Click();
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0], QUrl::fromLocalFile(chinese + QStringLiteral("/")));

    handOff("/片.bin");
    ASSERT_TRUE(waitFor([&] {
        return window->state(1) == kDownloading && window->cell(1, 2).toULongLong() > 100000;
    }));
    window->selectRow(1);
    window->btn6Click();
    ASSERT_TRUE(waitFor([&] { return !window->workerRunning(1); }));
    const qint64 part = QFileInfo(chinese + QStringLiteral("/片.bin")).size();
    ASSERT_LT(part, static_cast<qint64>(source.size()));

    reopen();
    EXPECT_EQ(window->currentFolder(), chinese + QStringLiteral("/"));
    ASSERT_EQ(window->taskCount(), 2);
    EXPECT_EQ(window->cell(0, 0), QStringLiteral("歌.bin"));
    EXPECT_EQ(window->state(0), kFinished);
    EXPECT_EQ(window->cell(0, 3), QStringLiteral("100%"));
    EXPECT_EQ(window->state(1), kPaused);
    EXPECT_EQ(window->cell(1, 2), QString::number(part));
    window->selectRow(1);
    window->btn5Click();
    ASSERT_TRUE(waitFor([&] { return window->state(1) == kFinished; }));
    EXPECT_EQ(sha256(content(chinese + QStringLiteral("/片.bin"))),
              sha256(QByteArray::fromStdString(source)));
}

// An address pasted with blanks around it becomes a GET request for it: the server is sent
// its path (not ASCII: percent-encoded UTF-8) with Host, User-Agent and Accept lines.
TEST_F(KestrumWindowTest, APastedHttpAddressDownloadsByteForByte) {
    TestHttpServer server;
    const QByteArray source = QByteArray::fromStdString(blobOf(1 << 20, 15));
    const QByteArray target = "/%E9%9F%B3%E4%B9%90/%E6%AD%8C.bin";
    server.answer(target, source);
    const QString chinese = folder.filePath(QStringLiteral("下载"));
    QApplication::clipboard()->setText(
        QStringLiteral("\n  http://%1/音乐/歌.bin \t\n").arg(server.hostAndPort()));
    withDialog([&](NewTaskDialog& dialog) {
        dialog.edt1->setText(chinese);
        dialog.btn2Click();
    });
    window->btn3Click();
    ASSERT_EQ(window->taskCount(), 1);
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    // The name is the path's last segment as sent, in lower case like every request path.
    EXPECT_EQ(window->cell(0, 0), QStringLiteral("%e6%ad%8c.bin"));
    EXPECT_EQ(sha256(content(chinese + QStringLiteral("/%e6%ad%8c.bin"))), sha256(source));
    ASSERT_EQ(server.requestHeaders.size(), 1);
    EXPECT_EQ(server.requestHeaders[0],
              "GET " + target + " HTTP/1.1\r\nHost: " + server.hostAndPort().toLatin1() +
                  "\r\nUser-Agent: Kestrum\r\nAccept: */*");
    EXPECT_EQ(window->record(0)->Port, server.port());
    EXPECT_EQ(window->cell(0, 5),
              QStringLiteral("http://127.0.0.1/%e9%9f%b3%e4%b9%90/%e6%ad%8c.bin"));
}

}  // namespace
