// The task list: new tasks through the dialog, the row commands, the task file across runs
// and the properties.
#include "KestrumWindowFixture.h"
#include "common/GbkCodec.h"
#include "support/ScriptedTcpServer.h"
#include "support/UnansweredPort.h"

#include <QPlainTextEdit>
#include <QTableView>

namespace {

using namespace std::chrono_literals;

TEST_F(KestrumWindowTest, NewTaskDownloadsAndListsItsRow) {
    ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")});
    newTask(requestFor(server.port()));
    ASSERT_EQ(window->taskCount(), 1);
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(content(file("file.zip")), "hello");
    EXPECT_EQ(window->cell(0, 0), QStringLiteral("file.zip"));
    EXPECT_EQ(window->cell(0, 1), QStringLiteral("5"));
    QTRY_COMPARE(window->cell(0, 2), QStringLiteral("5"));
    EXPECT_EQ(window->cell(0, 3), QStringLiteral("100%"));
    EXPECT_EQ(window->cell(0, 5), QStringLiteral("http://127.0.0.1/dir/file.zip?id=7"));
    // Sent from the method on, without conditional lines, cut before the empty line.
    EXPECT_EQ(server.request(),
              "GET /dir/file.zip?id=7 HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1:" +
                  std::to_string(server.port()) + "\r\n\r\n");
    const TaskRecord* task = window->record(0);
    EXPECT_EQ(task->Port, server.port());
    EXPECT_EQ(task->SavePath, (downloads() + QStringLiteral("/file.zip")).toStdString());
    EXPECT_TRUE(task->Log.ends_with(gbk::fromUtf8("◇·下载完毕！")));
    EXPECT_EQ(window->currentFolder(), downloads() + "/");  // the dialog's folder is kept
}

// A request copied as plain text (lines ended by LF alone, as most programs copy it) is kept
// with CR LF: its lines are found when the Range line is placed and when a redirect to another
// server leaves its cookie behind and names the new server in its Host line.
TEST_F(KestrumWindowTest, PastedRequestWithLfLinesIsKeptWithCrLf) {
    ScriptedTcpServer movedTo({std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")});
    const std::string moved = "http://127.0.0.1:" + std::to_string(movedTo.port()) + "/b.zip";
    ScriptedTcpServer redirecting(
        {"HTTP/1.1 302 Found\r\nLocation: " + moved + "\r\nContent-Length: 0\r\n\r\n"});
    const std::string host = "Host: 127.0.0.1:" + std::to_string(redirecting.port());
    newTask(QString::fromStdString("GET /a.zip HTTP/1.1\nCookie: secret=1\n" + host + "\n"));
    ASSERT_EQ(window->taskCount(), 1);
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(window->record(0)->Request,
              "GET /a.zip HTTP/1.1\r\nCookie: secret=1\r\n" + host + "\r\n");
    EXPECT_EQ(redirecting.request(),
              "GET /a.zip HTTP/1.1\r\nCookie: secret=1\r\n" + host + "\r\n\r\n");
    EXPECT_EQ(movedTo.request(), "GET /b.zip HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(movedTo.port()) + "\r\n\r\n");
    EXPECT_EQ(content(file("a.zip")), "hello");
}

TEST_F(KestrumWindowTest, DialogChecksItsInput) {
    struct Case {
        const char* name;
        QString text;
        QString port;
        QString message;
        QString error;
        bool stays;
    };
    const Case cases[] = {
        {"no method",
         QStringLiteral("Host: x\r\n"),
         {},
         QStringLiteral("数据包格式不正确，请检查！"),
         {},
         true},
        {"no host",
         QStringLiteral("GET / HTTP/1.1\r\nAccept: */*"),
         {},
         QStringLiteral("数据包格式不正确，请检查！"),
         {},
         false},
        {"address among other words",
         QStringLiteral("see https://h/a.mp3 here"),
         {},
         QStringLiteral("数据包格式不正确，请检查！"),
         {},
         true},
        {"address of another scheme",
         QStringLiteral("  ftp://h/a.mp3\n"),
         {},
         QStringLiteral("数据包格式不正确，请检查！"),
         {},
         true},
        {"bad custom port",
         QStringLiteral("GET /a HTTP/1.1\r\nHost: h"),
         QStringLiteral("8o"),
         {},
         QStringLiteral("'8o' is not a valid integer value"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        QApplication::clipboard()->setText(c.text);
        bool stayed = false;
        withDialog([&](NewTaskDialog& dialog) {
            dialog.edt3->setText(c.port);
            dialog.btn2Click();
            stayed = dialog.isVisible();
        });
        window->btn3Click();
        EXPECT_EQ(stayed, c.stays);
        EXPECT_EQ(window->taskCount(), 0);
        if (!c.message.isEmpty()) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, c.message);
        }
        EXPECT_EQ(dialogs.errors,
                  c.error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.error});
    }
}

// A pasted https address, or a request with an absolute target, is a task for that scheme and
// server: the request keeps its absolute target, gets the Host line it lacks, and takes a
// resume's Range line before it; the URL cell shows the scheme, also after a restart.
TEST_F(KestrumWindowTest, HttpsAddressesAndAbsoluteRequestsBecomeTasks) {
    struct Case {
        const char* name;
        QString text;  // put on the clipboard
        QString customPort;
        qint64 existingBytes;  // of a file already there, resumed; -1 for none
        QString shown;         // the request box after OK
        std::string request;   // stored
        const char* fileName;
        std::string host;
        uint16_t port;
        QString url;
    };
    const RefusingPort refusing(AF_INET6);  // where the custom port sends the second task
    const Case cases[] = {
        {"pasted https address",
         QStringLiteral("  https://LocalHost/Media/Song.MP3?id=7#top \n"),
         {},
         -1,
         QStringLiteral("GET https://LocalHost/Media/Song.MP3?id=7 HTTP/1.1\nHost: LocalHost\n"
                        "User-Agent: Kestrum\nAccept: */*"),
         "GET https://LocalHost/Media/Song.MP3?id=7 HTTP/1.1\r\nHost: LocalHost\r\n"
         "User-Agent: Kestrum\r\nAccept: */*",
         "song.mp3",
         "localhost",
         443,
         QStringLiteral("https://localhost/Media/Song.MP3?id=7")},
        {"absolute request without Host line, resumed, custom port",
         QStringLiteral("GET https://[::1]:8443/v6.bin HTTP/1.1\r\nAccept: */*\r\n\r\n"),
         QString::number(refusing.port), 1000,
         QStringLiteral("GET https://[::1]:8443/v6.bin HTTP/1.1\nAccept: */*"),
         "GET https://[::1]:8443/v6.bin HTTP/1.1\r\nRange: bytes=1000-\r\nHost: [::1]:8443\r\n"
         "Accept: */*",
         "v6.bin", "::1", refusing.port,
         QStringLiteral("https://[::1]:%1/v6.bin").arg(refusing.port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existingBytes >= 0) {
            writeFile(file(c.fileName), QByteArray(c.existingBytes, 'a'));
            dialogs.answers = {Dialogs::Answer::No};
        }
        QApplication::clipboard()->setText(c.text);
        QString shown;
        withDialog([&](NewTaskDialog& dialog) {
            dialog.edt1->setText(downloads());
            dialog.edt3->setText(c.customPort);
            dialog.btn2Click();
            shown = dialog.mmo1->toPlainText();
        });
        const int row = window->taskCount();
        window->btn3Click();
        ASSERT_EQ(window->taskCount(), row + 1);
        EXPECT_EQ(shown, c.shown);
        const TaskRecord* task = window->record(row);
        EXPECT_EQ(task->Request, c.request);
        EXPECT_EQ(task->Host, c.host);
        EXPECT_EQ(task->Port, c.port);
        EXPECT_EQ(window->cell(row, 0), QString::fromUtf8(c.fileName));
        EXPECT_EQ(window->cell(row, 5), c.url);
    }
    // Properties show no custom port for the scheme's own.
    window->selectRow(0);
    withDialog([&](NewTaskDialog& dialog) { EXPECT_EQ(dialog.edt3->text(), QString()); });
    window->btn1Click();

    // The tasks are read back once their workers are done.
    for (int row = 0; row < window->taskCount(); ++row) {
        ASSERT_TRUE(waitFor([&] { return !window->workerRunning(row); }));
    }
    reopen();
    ASSERT_EQ(window->taskCount(), 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(window->record(row)->Request, cases[row].request);
        EXPECT_EQ(window->record(row)->Port, cases[row].port);
        EXPECT_EQ(window->cell(row, 5), cases[row].url);
    }
}

TEST_F(KestrumWindowTest, ExistingFileIsDownloadedAgainOrResumed) {
    writeFile(file("file.zip"), QByteArray(1000, 'a'));
    ScriptedTcpServer resume({std::string("HTTP/1.1 206 Partial\r\nContent-Length: 2\r\n\r\nbb")});
    dialogs.answers = {Dialogs::Answer::No};
    newTask(requestFor(resume.port()));
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(
        resume.request(),
        "GET /dir/file.zip?id=7 HTTP/1.1\r\nAccept: */*\r\nRange: bytes=1000-\r\nHost: 127.0.0.1:" +
            std::to_string(resume.port()) + "\r\n\r\n");
    EXPECT_EQ(content(file("file.zip")).size(), 1002);
    EXPECT_EQ(window->cell(0, 1), QStringLiteral("1002"));

    // The same path again is refused and its row selected.
    dialogs = {};
    newTask(requestFor(resume.port()));
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("此任务已经存在！"));
    EXPECT_EQ(window->findLVSelect(), 0);

    // Cancel keeps the dialog; Yes deletes and sends no range.
    writeFile(file("other.zip"), "old");
    dialogs = {};
    dialogs.answers = {Dialogs::Answer::Cancel};
    bool stayed = false;
    QApplication::clipboard()->setText(requestFor(resume.port(), "/other.zip"));
    withDialog([&](NewTaskDialog& dialog) {
        dialog.edt1->setText(downloads());
        dialog.btn2Click();
        stayed = dialog.isVisible();
    });
    window->btn3Click();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(content(file("other.zip")), "old");

    ScriptedTcpServer again({std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew")});
    dialogs.answers = {Dialogs::Answer::Yes};
    newTask(requestFor(again.port(), "/other.zip"));
    EXPECT_EQ(waitForState(1, kFinished), kFinished);
    EXPECT_EQ(content(file("other.zip")), "new");
    EXPECT_EQ(again.request().find("Range"), std::string::npos);
}

TEST_F(KestrumWindowTest, StartPauseDeleteAndTheCloseQuestion) {
    ScriptedTcpServer slow({std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"), 5000ms,
                            std::string("d"), 5000ms, std::string("ef")});
    newTask(requestFor(slow.port(), "/slow.bin"));
    ASSERT_EQ(waitForState(0, kDownloading), kDownloading);
    window->selectRow(0);

    window->btn4Click();  // running: refused
    EXPECT_EQ(dialogs.messages.back().text,
              QStringLiteral("任务正在运行中，不能删除！要删除请先停止任务"));
    EXPECT_EQ(window->taskCount(), 1);

    dialogs.answers = {Dialogs::Answer::No};
    window->close();  // downloading: the question, No keeps the window
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("有文件在下载，是否要强行关闭？"));

    window->btn6Click();
    EXPECT_EQ(window->state(0), kPaused);
    // The worker stops at once, while the server keeps quiet.
    QTRY_VERIFY_WITH_TIMEOUT(!window->workerRunning(0), 4000);
    EXPECT_EQ(content(file("slow.bin")), QByteArray("abc"));
    QTRY_COMPARE(window->cell(0, 2), QStringLiteral("3"));
    EXPECT_EQ(window->state(0), kPaused);

    // Start again on the paused task: a range from the done count.
    ScriptedTcpServer rest({std::string("HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\ndef")});
    pointTaskAt(0, "/slow.bin", rest.port());
    window->btn5Click();
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(content(file("slow.bin")), "abcdef");
    EXPECT_EQ(rest.request(), "GET /slow.bin HTTP/1.1\r\nRange: bytes=3-\r\nHost: 127.0.0.1:" +
                                  std::to_string(rest.port()) + "\r\n\r\n");

    // Start on a finished task: Yes deletes the file and sends no range.
    ScriptedTcpServer whole({std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nABCDEF")});
    pointTaskAt(0, "/slow.bin", whole.port());
    dialogs.answers = {Dialogs::Answer::Yes};
    window->btn5Click();
    EXPECT_EQ(dialogs.messages.back().text,
              QStringLiteral("文件已经下载完毕，是否需要重新下载？重新下载将会删除当前文件."));
    QTRY_COMPARE(content(file("slow.bin")), QByteArray("ABCDEF"));
    EXPECT_EQ(whole.request().find("Range"), std::string::npos);
    EXPECT_EQ(waitForState(0, kFinished), kFinished);

    // Delete with the file.
    window->dfsdf1Click();
    EXPECT_EQ(window->taskCount(), 0);
    EXPECT_FALSE(QFile::exists(file("slow.bin")));
}

// A pause that comes while the worker's "downloading" is still on its way to the window: the
// row never shows the paused task downloading, and a Start pressed meanwhile is kept for when
// the worker has ended.
TEST_F(KestrumWindowTest, APauseAheadOfTheWorkersDownloadingKeepsTheRowPaused) {
    ScriptedTcpServer slow({std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"), 2000ms,
                            std::string("def")});
    newTask(requestFor(slow.port(), "/race.bin"));
    window->selectRow(0);
    // The window takes none of the worker's reports while the body begins: the worker's own
    // counter shows it, and its "downloading" then waits in the window's queue.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (window->record(0)->shared->done < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(window->record(0)->shared->done, 3);
    ASSERT_NE(window->state(0), kDownloading);
    std::vector<int> shown;
    const QMetaObject::Connection watching =
        QObject::connect(window->lv1->model(), &QAbstractItemModel::dataChanged,
                         [&] { shown.push_back(window->state(0)); });
    window->btn6Click();
    QCoreApplication::processEvents();  // the reports the worker sent before it was paused
    QObject::disconnect(watching);
    EXPECT_EQ(window->state(0), kPaused);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kDownloading), 0)
        << "the paused row showed the task downloading";

    ScriptedTcpServer rest({std::string("HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\ndef")});
    pointTaskAt(0, "/race.bin", rest.port());
    window->btn5Click();
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(content(file("race.bin")), "abcdef");
}

// Pause, Start and Pause again before the worker has ended: the last word is the pause, and
// the task does not start again once the worker has ended.
TEST_F(KestrumWindowTest, APauseAfterAKeptStartKeepsTheTaskPaused) {
    ScriptedTcpServer slow({std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"), 5000ms,
                            std::string("def")});
    newTask(requestFor(slow.port(), "/again.bin"));
    ASSERT_EQ(waitForState(0, kDownloading), kDownloading);
    window->selectRow(0);
    // Where a start would fetch the rest.
    ScriptedTcpServer rest({std::string("HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\ndef")});
    window->record(0)->Request =
        "GET /again.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(rest.port());
    window->record(0)->Port = rest.port();

    window->btn6Click();
    window->btn5Click();
    window->btn6Click();
    // Once the window has let the worker go, no worker holds the task any more: a start kept
    // for that moment would already run.
    QTRY_VERIFY_WITH_TIMEOUT(window->record(0)->shared.use_count() == 1, 4000);
    EXPECT_EQ(window->state(0), kPaused);
    EXPECT_EQ(content(file("again.bin")), QByteArray("abc"));
    EXPECT_TRUE(rest.request().empty());
}

TEST_F(KestrumWindowTest, TaskFileCarriesTheListAcrossRuns) {
    ScriptedTcpServer done({std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfull")});
    newTask(requestFor(done.port(), "/done.bin"));
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    ScriptedTcpServer unknown({std::string("HTTP/1.1 200 OK\r\n\r\nsome")});
    newTask(requestFor(unknown.port(), "/unknown.bin"));
    ASSERT_EQ(waitForState(1, kFinished), kFinished);
    EXPECT_EQ(window->cell(1, 1), QStringLiteral("未知大小"));
    ScriptedTcpServer partial(
        {std::string("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nhalf"), 2000ms});
    newTask(requestFor(partial.port(), "/partial.bin"));
    ASSERT_EQ(waitForState(2, kDownloading), kDownloading);
    QTRY_COMPARE(window->cell(2, 2), QStringLiteral("4"));
    window->selectRow(2);
    window->btn6Click();

    reopen();
    ASSERT_EQ(window->taskCount(), 3);
    EXPECT_EQ(window->state(0), kFinished);
    EXPECT_EQ(window->cell(0, 3), QStringLiteral("100%"));
    EXPECT_EQ(window->state(1), kNew);
    EXPECT_EQ(window->cell(1, 1), QStringLiteral("未知大小"));
    EXPECT_EQ(window->cell(1, 3), QString());
    EXPECT_EQ(window->state(2), kPaused);
    EXPECT_EQ(window->cell(2, 2), QStringLiteral("4"));
    EXPECT_EQ(window->cell(2, 3), QStringLiteral("50%"));
    EXPECT_EQ(window->cell(2, 5), QStringLiteral("http://127.0.0.1/partial.bin"));
    EXPECT_EQ(window->currentFolder(), downloads() + "/");
    EXPECT_EQ(window->FindLV(window->record(0)->SavePath), 0);
    QString upper = gbk::decode(window->record(0)->SavePath).toUpper();
    EXPECT_EQ(window->FindLV(gbk::encode(upper)), -1);
}

TEST_F(KestrumWindowTest, PropertiesShowTheTaskAndKeepOnlyAnEditMadeByTheUser) {
    ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    newTask(requestFor(server.port()), QStringLiteral("renamed.bin"),
            QString::number(server.port()));
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    window->selectRow(0);
    const std::string stored = window->record(0)->Request;

    // OK without an edit changes nothing; the fields are shown and locked.
    withDialog([&](NewTaskDialog& dialog) {
        EXPECT_EQ(dialog.edt1->text(), downloads() + "/");
        EXPECT_EQ(dialog.edt2->text(), QStringLiteral("renamed.bin"));
        EXPECT_EQ(dialog.edt3->text(), QString::number(server.port()));
        EXPECT_FALSE(dialog.edt1->isEnabled());
        dialog.btn2Click();
    });
    window->btn1Click();
    EXPECT_EQ(window->record(0)->Request, stored);

    // An edit made after the first half second replaces the stored request.
    withDialog([&](NewTaskDialog& dialog) {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.tmr1.isActive(), 10000);  // the first half second is over
        dialog.mmo1->setPlainText(QStringLiteral("GET /other HTTP/1.1\nHost: 127.0.0.1"));
        dialog.btn2Click();
    });
    window->btn1Click();
    EXPECT_EQ(window->record(0)->Request, "GET /other HTTP/1.1\r\nHost: 127.0.0.1");
    EXPECT_FALSE(window->propertiesMode());

    // The next new-task dialog is in new-task mode with the clipboard's text.
    QApplication::clipboard()->setText(QStringLiteral("GET /x HTTP/1.1\r\nHost: h"));
    QString text;
    withDialog([&](NewTaskDialog& dialog) { text = dialog.mmo1->toPlainText(); });
    window->btn3Click();
    EXPECT_EQ(text, QStringLiteral("GET /x HTTP/1.1\nHost: h"));
}

TEST_F(KestrumWindowTest, APathNamedTwiceInTheTaskFileIsListedOnce) {
    writeFile(file("a.bin"), "12");
    const QByteArray record = QStringLiteral("%1\t2\th\t80\tGET /a.bin HTTP/1.1\r\nHost: h\t")
                                  .arg(file("a.bin"))
                                  .toUtf8();
    writeFile(folder.filePath(QStringLiteral("data")),
              record + QByteArray(record).replace("GET /a", "GET /b"));
    open();
    ASSERT_EQ(window->taskCount(), 1);
    EXPECT_EQ(window->cell(0, 5), QStringLiteral("http://h/a.bin"));
    window->selectRow(0);
    window->btn4Click();
    reopen();  // closing after the delete writes the list, and nothing is lost
    EXPECT_EQ(window->taskCount(), 0);
}

// A task file written before tasks could name their scheme (GBK, requests in origin form)
// reads as it always did, and is written back byte for byte.
TEST_F(KestrumWindowTest, AnOlderTaskFileReadsAndIsWrittenUnchanged) {
    const QString chinese = folder.filePath(QStringLiteral("下载"));
    writeFile(chinese + QStringLiteral("/文件.mp3"), "full");
    writeFile(chinese + QStringLiteral("/片段.bin"), "half");
    const std::string folderBytes = gbk::encode(chinese);
    const std::string data =
        folderBytes +
        gbk::fromUtf8(
            "/文件.mp3\t4\tmedia.example\t80\tGET /音乐/文件.mp3 HTTP/1.1\r\n"
            "Accept: */*\r\nHost: media.example\t") +
        folderBytes +
        gbk::fromUtf8(
            "/片段.bin\t8\t127.0.0.1\t8080\tGET /Dir/Part.BIN HTTP/1.1\r\n"
            "Range: bytes=4-\r\nHost: 127.0.0.1:8080\t") +
        folderBytes + gbk::fromUtf8("/表单\t0\th\t80\tPOST /form HTTP/1.1\r\nHost: h\r\n\r\na=1\t");
    const QString dataPath = folder.filePath(QStringLiteral("data"));
    writeFile(dataPath, QByteArray::fromStdString(data));
    open();

    ASSERT_EQ(window->taskCount(), 3);
    struct Row {
        QString name, size, done, percent, url;
        TaskState state;
        uint16_t port;
    };
    const Row rows[] = {
        {QStringLiteral("文件.mp3"), QStringLiteral("4"), QStringLiteral("4"),
         QStringLiteral("100%"), QStringLiteral("http://media.example/音乐/文件.mp3"), kFinished,
         80},
        {QStringLiteral("片段.bin"), QStringLiteral("8"), QStringLiteral("4"),
         QStringLiteral("50%"), QStringLiteral("http://127.0.0.1/Dir/Part.BIN"), kPaused, 8080},
        {QStringLiteral("表单"), QStringLiteral("未知大小"), QStringLiteral("0"), QString(),
         QString(), kNew, 80},
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(window->cell(row, 0), rows[row].name);
        EXPECT_EQ(window->cell(row, 1), rows[row].size);
        EXPECT_EQ(window->cell(row, 2), rows[row].done);
        EXPECT_EQ(window->cell(row, 3), rows[row].percent);
        EXPECT_EQ(window->cell(row, 5), rows[row].url);
        EXPECT_EQ(window->state(row), rows[row].state);
        EXPECT_EQ(window->record(row)->Port, rows[row].port);
    }
    EXPECT_EQ(window->record(0)->SavePath, folderBytes + gbk::fromUtf8("/文件.mp3"));
    EXPECT_EQ(window->record(1)->Request,
              "GET /Dir/Part.BIN HTTP/1.1\r\nRange: bytes=4-\r\nHost: 127.0.0.1:8080");

    window->close();
    EXPECT_EQ(content(dataPath).toStdString(), data);
}

TEST_F(KestrumWindowTest, TabsInARequestSurviveARestart) {
    struct Case {
        const char* name;
        QString request;
        std::string stored;
    };
    const Case cases[] = {
        {"TAB in a header",
         QStringLiteral("GET /h.bin HTTP/1.1\r\nX-Tab: a\tb\r\nHost: 127.0.0.1:1\r\n"),
         "GET /h.bin HTTP/1.1\r\nX-Tab: a\tb\r\nHost: 127.0.0.1:1\r\n"},
        {"TAB in a POST body",
         QStringLiteral("POST /b.bin HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\nk=\tv\nw\r\n"),
         "POST /b.bin HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\nk=\tv\nw\r\n"},
    };
    for (const Case& c : cases) {
        newTask(c.request);
    }
    newTask(QStringLiteral("GET /after.bin HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"));
    ASSERT_EQ(window->taskCount(), 3);
    reopen();
    ASSERT_EQ(window->taskCount(), 3);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(window->record(row)->Request, cases[row].stored);
    }
    EXPECT_EQ(window->record(2)->Request, "GET /after.bin HTTP/1.1\r\nHost: 127.0.0.1:1\r\n");
    EXPECT_EQ(window->cell(2, 0), QStringLiteral("after.bin"));

    // The Tab key moves on from the request field instead of typing into it.
    QApplication::clipboard()->setText(QStringLiteral("GET / HTTP/1.1"));
    QString typed;
    bool movedOn = false;
    withDialog([&](NewTaskDialog& dialog) {
        dialog.activateWindow();
        dialog.mmo1->setFocus();
        QTest::keyClick(dialog.mmo1, Qt::Key_Tab);
        typed = dialog.mmo1->toPlainText();
        movedOn = !dialog.mmo1->hasFocus();
    });
    window->btn3Click();
    EXPECT_EQ(typed, QStringLiteral("GET / HTTP/1.1"));
    EXPECT_TRUE(movedOn);
}

TEST_F(KestrumWindowTest, PercentageIsRoundedOneWayBeforeAndAfterARestart) {
    // 1 byte of 200 is half a percent: "1%" while it downloads and after a restart.
    ScriptedTcpServer server(
        {std::string("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\nx"), 1500ms});
    newTask(requestFor(server.port(), "/half.bin"));
    ASSERT_TRUE(waitFor([&] { return !window->cell(0, 3).isEmpty(); }));
    EXPECT_EQ(window->cell(0, 2), QStringLiteral("1"));
    EXPECT_EQ(window->cell(0, 3), QStringLiteral("1%"));
    window->selectRow(0);
    window->btn6Click();
    ASSERT_TRUE(waitFor([&] { return !window->workerRunning(0); }));
    reopen();
    ASSERT_EQ(window->taskCount(), 1);
    EXPECT_EQ(window->cell(0, 1), QStringLiteral("200"));
    EXPECT_EQ(window->cell(0, 2), QStringLiteral("1"));
    EXPECT_EQ(window->cell(0, 3), QStringLiteral("1%"));
}

}  // namespace

namespace {

// Downloading a finished task again deletes its file: the done cell no longer counts it, even
// when the new run reaches no server.
TEST_F(KestrumWindowTest, AFinishedTaskStartedAgainShowsItsFileGone) {
    ScriptedTcpServer done({std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfull")});
    newTask(requestFor(done.port(), "/again.bin"));
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(window->cell(0, 2), QStringLiteral("4"));
    const RefusingPort refusing(AF_INET);
    window->record(0)->Port = refusing.port;
    dialogs.answers = {Dialogs::Answer::Yes};
    window->selectRow(0);
    window->btn5Click();
    EXPECT_TRUE(waitFor([&] { return !window->workerRunning(0); }));
    EXPECT_FALSE(QFile::exists(file("again.bin")));
    EXPECT_EQ(window->cell(0, 2), QString());
}

}  // namespace
