#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "kestrum/FolderChooser.h"
#include "kestrum/HandoffServer.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>

namespace {

using namespace std::chrono_literals;

class KestrumWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    void open() {
        window = std::make_unique<KestrumWindow>(folder.path(), dialogs, shell);
        window->FormCreate();
    }
    void reopen() {
        window->close();
        open();
    }
    QString downloads() const { return folder.filePath(QStringLiteral("dl")); }
    QString file(const char* name) const {
        return QDir(downloads()).filePath(QString::fromUtf8(name));
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    static QByteArray content(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Works the modal new-task dialog once it is up.
    // Works the modal new-task dialog once it runs.
    void withDialog(const std::function<void(NewTaskDialog&)>& work) {
        QObject::connect(
            window.get(), &KestrumWindow::dialogOpened, window.get(),
            [work](NewTaskDialog* dialog) {
                QTimer::singleShot(0, dialog, [work, dialog] {
                    work(*dialog);
                    if (dialog->isVisible()) {
                        dialog->reject();
                    }
                });
            },
            Qt::SingleShotConnection);
    }

    // A new task through the dialog, from request text, into the downloads folder.
    void newTask(const QString& request, const QString& rename = {}, const QString& port = {}) {
        QApplication::clipboard()->setText(request);
        withDialog([&](NewTaskDialog& dialog) {
            dialog.edt1->setText(downloads());
            dialog.edt2->setText(rename);
            dialog.edt3->setText(port);
            dialog.btn2Click();
        });
        window->btn3Click();
    }

    int waitForState(int row, int state) {
        for (int i = 0; i < 200 && window->state(row) != state; ++i) {
            QTest::qWait(20);
        }
        return window->state(row);
    }

    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<KestrumWindow> window;
};

QString requestFor(uint16_t port, const char* path = "/dir/file.zip?id=7") {
    return QStringLiteral(
               "tail of a previous frame GET %1 HTTP/1.1\r\nAccept: */*\r\nIf-Modified-Since: x\r\n"
               "Host: 127.0.0.1:%2\r\nIf-None-Match: y\r\n\r\nrest")
        .arg(QString::fromLatin1(path))
        .arg(port);
}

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
    ScriptedTcpServer slow({std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"), 400ms,
                            std::string("d"), 3000ms, std::string("ef")});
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
    // The worker notices the pause when the next block has come and been written.
    QTRY_COMPARE(content(file("slow.bin")), QByteArray("abcd"));
    QTRY_COMPARE(window->cell(0, 2), QStringLiteral("4"));
    EXPECT_EQ(window->state(0), kPaused);

    // Start again on the paused task: a range from the done count.
    ScriptedTcpServer rest({std::string("HTTP/1.1 206 Partial\r\nContent-Length: 2\r\n\r\nef")});
    window->record(0)->Request =
        "GET /slow.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(rest.port());
    window->record(0)->Port = rest.port();
    window->btn5Click();
    EXPECT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(content(file("slow.bin")), "abcdef");
    EXPECT_EQ(rest.request(), "GET /slow.bin HTTP/1.1\r\nRange: bytes=4-\r\nHost: 127.0.0.1:" +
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

TEST_F(KestrumWindowTest, AutomaticShutdownToggle) {
    QFile settings(folder.filePath(QStringLiteral("downpath.ini")));
    // Unknown system kind: a shutdown command that is not there.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[system]\r\nshutdownCommand=/nonexistent/poweroff now\r\n");
    settings.close();
    open();
    window->btn11->click();
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("未知系统类型，不能自动关机！"));
    EXPECT_TRUE(window->btn11->isChecked());

    // A recorder stands in for the real command.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[system]\r\nshutdownCommand=/bin/true --record\r\n");
    settings.close();
    open();
    dialogs = {};
    window->btn11->click();  // empty list: only the look changes
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(window->tmr1.isActive());

    ScriptedTcpServer slow(
        {std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"), 1500ms});
    newTask(requestFor(slow.port(), "/slow.bin"));
    window->btn11->setChecked(false);
    ASSERT_EQ(waitForState(0, kDownloading), kDownloading);
    window->btn11->click();  // something downloads: armed
    EXPECT_TRUE(window->tmr1.isActive());
    window->tmr1Timer();  // still downloading: nothing
    EXPECT_TRUE(shell.started.empty());
    window->selectRow(0);
    window->btn6Click();
    window->tmr1Timer();
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0], QStringLiteral("/bin/true"));

    window->btn11->setChecked(false);
    window->btn11->click();  // nothing downloading now: the button comes up with a message
    EXPECT_FALSE(window->btn11->isChecked());
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("没有下载文件！"));
}

TEST_F(KestrumWindowTest, HandOffOpensTheDialogWithTheCapturedRequest) {
    const QString socketPath = folder.filePath(QStringLiteral("kestrum.sock"));
    ASSERT_TRUE(window->listenForHandoff(socketPath));
    // A second Kestrum leaves the first one's socket alone.
    KestrumWindow second(folder.path(), dialogs, shell);
    EXPECT_FALSE(second.listenForHandoff(socketPath));

    const QByteArray captured =
        QByteArray::fromStdString(gbk::fromUtf8("GET /音乐.mp3 HTTP/1.1\r\nHost: h\r\n"));
    auto* data = new QMimeData;
    data->setText(QStringLiteral("plain text"));
    data->setData(QString::fromLatin1(handofflink::kRequestMimeType), captured);
    QApplication::clipboard()->setMimeData(data);

    QLocalSocket sender;
    sender.connectToServer(socketPath);
    ASSERT_TRUE(sender.waitForConnected(2000));
    sender.write("something else\n");
    sender.flush();
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QString shown;
    int dialogsOpened = 0;
    QObject::connect(window.get(), &KestrumWindow::dialogOpened,
                     [&](NewTaskDialog*) { ++dialogsOpened; });
    withDialog([&](NewTaskDialog& dialog) {
        shown = dialog.mmo1->toPlainText();
        // A second trigger while the dialog is open opens nothing more.
        sender.write("quarvelintosky\n");
        sender.flush();
        QTest::qWait(100);
    });
    sender.write("quarvelintosky\n");
    sender.flush();
    QTRY_COMPARE(dialogsOpened, 1);
    QTest::qWait(200);
    EXPECT_EQ(dialogsOpened, 1);
    EXPECT_EQ(shown, QStringLiteral("GET /音乐.mp3 HTTP/1.1\nHost: h\n"));
}

TEST_F(KestrumWindowTest, StaleSocketOfADeadKestrumIsReplaced) {
    const QString socketPath = folder.filePath(QStringLiteral("stale.sock"));
    QFile stale(socketPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_TRUE(window->listenForHandoff(socketPath));
}

}  // namespace

namespace {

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

TEST_F(KestrumWindowTest, FolderChooserPicksAndMakesFolders) {
    const QString base = folder.filePath(QStringLiteral("base"));
    QDir().mkpath(base);
    QLineEdit target;
    FolderChooser chooser(target, dialogs, nullptr);
    chooser.select(base);
    QTRY_COMPARE(chooser.selectedPath(), base);
    chooser.btn3Click();
    chooser.btn3Click();  // twice: one folder, two messages
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/新文件夹")).isDir());
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("已经创建新文件夹:") + base + QStringLiteral("/新文件夹"));
    chooser.btn1Click();
    EXPECT_EQ(target.text(), base);
}

}  // namespace

namespace {

TEST_F(KestrumWindowTest, FirstStartDetailsAndTheShell) {
    // The first start made downpath.ini and knows the system kind; the list is empty.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("downpath.ini"))));
    EXPECT_TRUE(window->currentFolder().endsWith(QLatin1Char('/')));
    EXPECT_EQ(window->taskCount(), 0);
    EXPECT_EQ(window->systemKind(),
              QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty() ? "" : "NT");

    ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    newTask(requestFor(server.port(), "/shown.bin"));
    ASSERT_EQ(waitForState(0, kFinished), kFinished);

    // A press on a row shows its details.
    QTest::mouseClick(window->lv1->viewport(), Qt::LeftButton, {},
                      window->lv1->visualRect(window->lv1->model()->index(0, 0)).center());
    const QStringList details = window->mmo1->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(details.value(0), QStringLiteral("◆·文件名： ") + file("shown.bin"));
    EXPECT_EQ(details.value(1), QStringLiteral("◆·网站： 127.0.0.1"));
    EXPECT_EQ(details.value(2), QStringLiteral("◆·端口： ") + QString::number(server.port()));
    EXPECT_EQ(details.value(3), QStringLiteral("◆·下载日志："));
    EXPECT_TRUE(details.value(4).startsWith(QStringLiteral("GET /shown.bin HTTP/1.1")));
    EXPECT_TRUE(window->mmo1->toPlainText().contains(QStringLiteral("HTTP/1.1 200 OK")));

    // Open folder and a double click go to the desktop.
    window->selectRow(0);
    window->btn2Click();
    window->lv1DblClick();
    ASSERT_EQ(shell.opened.size(), 2u);
    EXPECT_EQ(shell.opened[0], QUrl::fromLocalFile(downloads() + "/"));
    EXPECT_EQ(shell.opened[1], QUrl::fromLocalFile(file("shown.bin")));
}

}  // namespace
