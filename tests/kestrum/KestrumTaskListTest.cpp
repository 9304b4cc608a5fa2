// The task list: new tasks through the dialog, the row commands, the task file across runs
// and the properties.
#include "KestrumWindowFixture.h"
#include "common/GbkCodec.h"
#include "support/ScriptedTcpServer.h"

#include <QPlainTextEdit>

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
    window->record(0)->Request =
        "GET /slow.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(rest.port());
    window->record(0)->Port = rest.port();
    window->btn5Click();
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(content(file("slow.bin")), "abcdef");
    EXPECT_EQ(rest.request(), "GET /slow.bin HTTP/1.1\r\nRange: bytes=3-\r\nHost: 127.0.0.1:" +
                                  std::to_string(rest.port()) + "\r\n\r\n");

    // Start on a finished task: Yes deletes the file and sends no range.
    ScriptedTcpServer whole({std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nABCDEF")});
    window->record(0)->Request =
        "GET /slow.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(whole.port());
    window->record(0)->Port = whole.port();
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
