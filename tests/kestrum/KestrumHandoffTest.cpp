// The hand-off from Tolvane: the dialog it opens, the socket it arrives on, and the server's
// limits.
#include "KestrumWindowFixture.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "kestrum/HandoffServer.h"
#include "support/ForeignListener.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDialog>
#include <QLocalSocket>
#include <QMimeData>
#include <QPlainTextEdit>

namespace {

TEST_F(KestrumWindowTest, HandOffOpensTheDialogWithTheCapturedRequest) {
    const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
    ASSERT_TRUE(window->listenForHandoff(socket));
    // A second Kestrum leaves the first one's socket alone.
    KestrumWindow second(folder.path(), dialogs, shell);
    EXPECT_FALSE(second.listenForHandoff(socket));
    EXPECT_TRUE(dialogs.messages.empty());

    const QByteArray captured =
        QByteArray::fromStdString(gbk::fromUtf8("GET /音乐.mp3 HTTP/1.1\r\nHost: h\r\n"));
    auto* data = new QMimeData;
    data->setText(QStringLiteral("plain text"));
    data->setData(QString::fromLatin1(handofflink::kRequestMimeType), captured);
    QApplication::clipboard()->setMimeData(data);

    QLocalSocket sender;
    sender.connectToServer(socket.path);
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

TEST_F(KestrumWindowTest, HandOffWhileTheDialogIsOpenBringsTheDialogUp) {
    const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
    ASSERT_TRUE(window->listenForHandoff(socket));
    auto* server = window->findChild<HandoffServer*>();
    ASSERT_NE(server, nullptr);
    int handled = 0;  // counted after the window has handled the trigger
    QObject::connect(server, &HandoffServer::triggered, [&] { ++handled; });
    QLocalSocket sender;
    sender.connectToServer(socket.path);
    ASSERT_TRUE(sender.waitForConnected(2000));

    auto task = std::make_unique<TaskRecord>();
    task->SavePath = fsname::fromQt(file("task.bin"));
    task->Host = "h";
    task->Request = "GET /task.bin HTTP/1.1\r\nHost: h";
    window->addTask(std::move(task), "http://h/task.bin");
    window->selectRow(0);

    const QString first = QStringLiteral("GET /first.bin HTTP/1.1\nHost: h\n");
    const QString second = QStringLiteral("GET /second.bin HTTP/1.1\nHost: h\n");
    const QString typed = QStringLiteral("GET /typed.bin HTTP/1.1\nHost: t\n");
    struct Case {
        const char* name;
        bool properties;
        QString typed;  // by the user before the trigger
        QString shown;  // after it
    };
    const Case cases[] = {
        {"the request it opened with", false, {}, second},
        {"text the user typed", false, typed, typed},
        {"a task's properties", true, {}, QStringLiteral("GET /task.bin HTTP/1.1\nHost: h")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::clipboard()->setText(first);
        QString shown;
        QWidget* active = nullptr;
        QWidget* opened = nullptr;
        withDialog([&](NewTaskDialog& dialog) {
            opened = &dialog;
            if (!c.typed.isEmpty()) {
                dialog.mmo1->setPlainText(c.typed);
            }
            QApplication::clipboard()->setText(second);
            const int before = handled;
            sender.write("quarvelintosky\n");
            sender.flush();
            ASSERT_TRUE(waitFor([&] { return handled > before; }));
            QApplication::processEvents();  // the activation the trigger asked for
            shown = dialog.mmo1->toPlainText();
            active = QApplication::activeWindow();
        });
        if (c.properties) {
            window->btn1Click();
        } else {
            window->btn3Click();
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(active, opened);
    }
}

TEST_F(KestrumWindowTest, StaleSocketOfADeadKestrumIsReplaced) {
    const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
    QFile stale(socket.path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_TRUE(window->listenForHandoff(socket));
}

// A listener of another user on Kestrum's socket is no Kestrum of this user: it does not keep
// the trigger from the Kestrum that starts, which replaces it (needs root).
TEST_F(KestrumWindowTest, ListenerOfAnotherUserOnTheSocketIsReplaced) {
    const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
    ForeignListener stranger(socket.path.toStdString());
    ASSERT_TRUE(stranger.listening());
    ASSERT_TRUE(window->listenForHandoff(socket));

    int dialogsOpened = 0;
    QObject::connect(window.get(), &KestrumWindow::dialogOpened, [&](NewTaskDialog* dialog) {
        ++dialogsOpened;
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    QLocalSocket sender;
    sender.connectToServer(socket.path);
    ASSERT_TRUE(sender.waitForConnected(2000));
    sender.write("quarvelintosky\n");
    sender.flush();
    QTRY_COMPARE(dialogsOpened, 1);
    EXPECT_EQ(stranger.received(), "");
}

// Answers every question with a real modal window, during which Tolvane's trigger arrives.
class ModalDialogs : public ScriptedDialogs {
  public:
    std::function<void(QDialog&)> whileOpen;
    Answer message(Kind kind, const QString& text, Buttons buttons,
                   const QString& caption) override {
        QDialog box;
        QTimer::singleShot(0, &box, [&] {
            whileOpen(box);
            box.accept();
        });
        box.exec();
        return ScriptedDialogs::message(kind, text, buttons, caption);
    }
};

TEST_F(KestrumWindowTest, HandOffWhileAQuestionIsOpenBringsTheQuestionUp) {
    writeFile(file("done.bin"), "abc");
    writeFile(folder.filePath(QStringLiteral("data")),
              QStringLiteral("%1\t3\th\t80\tGET /done.bin HTTP/1.1\r\nHost: h\t")
                  .arg(file("done.bin"))
                  .toUtf8());
    ModalDialogs modal;
    KestrumWindow kestrum(folder.path(), modal, shell);
    kestrum.FormCreate();
    const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
    ASSERT_TRUE(kestrum.listenForHandoff(socket));
    int handled = 0;  // counted after the window has handled the trigger
    QObject::connect(kestrum.findChild<HandoffServer*>(), &HandoffServer::triggered,
                     [&] { ++handled; });
    int dialogsOpened = 0;
    QObject::connect(&kestrum, &KestrumWindow::dialogOpened, [&](NewTaskDialog* dialog) {
        ++dialogsOpened;
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    QWidget* active = nullptr;
    QWidget* question = nullptr;
    modal.whileOpen = [&](QDialog& box) {
        question = &box;
        QLocalSocket sender;
        sender.connectToServer(socket.path);
        ASSERT_TRUE(sender.waitForConnected(2000));
        sender.write("quarvelintosky\n");
        sender.flush();
        ASSERT_TRUE(waitFor([&] { return handled > 0; }));
        QApplication::processEvents();  // the activation the trigger asked for
        active = QApplication::activeWindow();
    };
    kestrum.show();
    kestrum.selectRow(0);
    kestrum.btn5Click();  // finished: the question "download again?" opens
    EXPECT_EQ(modal.messages.size(), 1u);
    EXPECT_EQ(dialogsOpened, 0);
    EXPECT_EQ(active, question);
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

// Kestrum listens only in a folder of this user's that no one else may write to, and tells
// the user when it cannot. Rows with another user's folder need root.
TEST_F(KestrumWindowTest, TheSocketFolderMustBeThisUsersOwn) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* told;  // nullptr: Kestrum listens and says nothing
    };
    const Case cases[] = {
        {"private", 0700, false, nullptr},
        {"writable by everyone", 0777, false, "可被其他用户写入，不能使用"},
        {"writable by the group", 0770, false, "可被其他用户写入，不能使用"},
        {"another user's", 0700, true, "属于另一个用户（uid 65534），不能使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        QTemporaryDir shared;
        const QString privateFolder = shared.filePath(QStringLiteral("kestrum-%1").arg(::getuid()));
        const QByteArray name = QFile::encodeName(privateFolder);
        ASSERT_EQ(::mkdir(name.constData(), c.mode), 0);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        }
        KestrumWindow kestrum(folder.path(), dialogs, shell);
        const bool listens =
            kestrum.listenForHandoff(handofflink::socketPlace({{}, shared.path()}));
        if (c.told == nullptr) {
            EXPECT_TRUE(listens);
            EXPECT_TRUE(dialogs.messages.empty());
            continue;
        }
        EXPECT_FALSE(listens);
        EXPECT_FALSE(
            QFileInfo::exists(QDir(privateFolder).filePath(QStringLiteral("kestrum.sock"))));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const QString& told = dialogs.messages[0].text;
        EXPECT_TRUE(told.contains(QStringLiteral("“%1”").arg(privateFolder))) << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("Kestrum不接收Tolvane交来的任务")))
            << told.toStdString();
    }
}

}  // namespace
