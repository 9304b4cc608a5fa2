#include "RangeServer.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "common/SettingKeys.h"
#include "kestrum/FolderChooser.h"
#include "kestrum/HandoffServer.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDialog>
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
#include <random>

#include <sys/stat.h>
#include <unistd.h>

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
    QFile settings(folder.filePath(QString::fromStdString(settingkeys::downpath::kFileName)));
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
    EXPECT_TRUE(
        QFile::exists(folder.filePath(QString::fromStdString(settingkeys::downpath::kFileName))));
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

namespace {

std::string blobOf(size_t size, unsigned seed) {
    std::string blob(size, '\0');
    std::mt19937 random(seed);
    for (char& b : blob) {
        b = static_cast<char>(random());
    }
    return blob;
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Bounded wait for a condition, processing the window's events meanwhile.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(2);
    }
    return true;
}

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
        {"302", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", {}},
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

TEST_F(KestrumWindowTest, DetailsPanelIsLaidOutAt114Pixels) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->mmo1->height(), 114);
}

// Answers every question with a real modal window, during which Tolvane's trigger arrives.
class ModalDialogs : public ScriptedDialogs {
  public:
    std::function<void()> whileOpen;
    Answer message(Kind kind, const QString& text, Buttons buttons,
                   const QString& caption) override {
        QDialog box;
        QTimer::singleShot(0, &box, [&] {
            whileOpen();
            box.accept();
        });
        box.exec();
        return ScriptedDialogs::message(kind, text, buttons, caption);
    }
};

TEST_F(KestrumWindowTest, HandOffWhileAQuestionIsOpenOnlyRaisesTheWindow) {
    writeFile(file("done.bin"), "abc");
    writeFile(folder.filePath(QStringLiteral("data")),
              QStringLiteral("%1\t3\th\t80\tGET /done.bin HTTP/1.1\r\nHost: h\t")
                  .arg(file("done.bin"))
                  .toUtf8());
    ModalDialogs modal;
    KestrumWindow kestrum(folder.path(), modal, shell);
    kestrum.FormCreate();
    const QString socketPath = folder.filePath(QStringLiteral("modal.sock"));
    ASSERT_TRUE(kestrum.listenForHandoff(socketPath));
    int dialogsOpened = 0;
    QObject::connect(&kestrum, &KestrumWindow::dialogOpened, [&](NewTaskDialog* dialog) {
        ++dialogsOpened;
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    modal.whileOpen = [&] {
        QLocalSocket sender;
        sender.connectToServer(socketPath);
        ASSERT_TRUE(sender.waitForConnected(2000));
        sender.write("quarvelintosky\n");
        sender.flush();
        waitFor([&] { return dialogsOpened > 0; }, 500);
    };
    kestrum.selectRow(0);
    kestrum.btn5Click();  // finished: the question "download again?" opens
    EXPECT_EQ(modal.messages.size(), 1u);
    EXPECT_EQ(dialogsOpened, 0);
}

TEST(HandoffServerLimits, AnyPeerLeavesTheServerListening) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("k.sock"));
    HandoffServer server(path);
    ASSERT_TRUE(server.listen());
    int triggers = 0;
    QObject::connect(&server, &HandoffServer::triggered, [&] { ++triggers; });
    auto connected = [&] {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(path);
        EXPECT_TRUE(socket->waitForConnected(2000));
        return socket;
    };
    struct Case {
        const char* name;
        QByteArray sent;
        bool dropped;
    };
    const Case cases[] = {
        {"a line without end", QByteArray(64 * 1024, 'x'), true},
        {"a long line with an end", QByteArray(4096, 'x') + '\n', true},
        {"the trigger", "quarvelintosky\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = connected();
        peer->write(c.sent);
        peer->flush();
        const bool closed =
            waitFor([&] { return peer->state() == QLocalSocket::UnconnectedState; }, 1000);
        EXPECT_EQ(closed, c.dropped);
    }
    EXPECT_EQ(triggers, 1);

    // Idle peers are dropped after a few seconds, and only a few are open at once.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(connected());
        QTest::qWait(2);  // the server takes each one in
    }
    ASSERT_TRUE(waitFor([&] { return server.openConnections() > 0; }));
    EXPECT_LE(server.openConnections(), HandoffServer::kMaxConnections);
    EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; },
                        HandoffServer::kConnectionLifeMs * 3));
    auto last = connected();
    last->write("quarvelintosky\n");
    last->flush();
    EXPECT_TRUE(waitFor([&] { return triggers == 2; }));
}

TEST(HandoffServerLimits, TheSocketFolderMustBeThisUsersOwn) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool listens;
    };
    const Case cases[] = {
        {"private", 0700, false, true},
        {"writable by everyone", 0777, false, false},
        {"writable by the group", 0770, false, false},
        {"another user's", 0700, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir parent;
        const QByteArray folder = QFile::encodeName(parent.filePath(QStringLiteral("run")));
        ASSERT_EQ(::mkdir(folder.constData(), c.mode), 0);
        ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        }
        HandoffServer server(QFile::decodeName(folder) + QStringLiteral("/k.sock"));
        EXPECT_EQ(server.listen(), c.listens);
    }
    // Without a runtime folder the socket goes into a private folder of this user.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = handofflink::socketPath();
    qputenv("XDG_RUNTIME_DIR", saved);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(fallback).absolutePath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
