// The hand-off across two processes on a real display: a sender process puts a request on
// the clipboard and sends the trigger; this process's Kestrum window opens its new-task
// dialog holding exactly those bytes. A trigger while that dialog is open leaves it on top of
// the window. A peer of another user changes nothing.
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "kestrum/HandoffServer.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <functional>

namespace {

class HandoffProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<KestrumWindow>(folder.path(), dialogs, shell);
        window->FormCreate();
        window->show();
        const userruntime::Place socket = handofflink::socketPlace({folder.path(), {}});
        socketPath = socket.path;
        ASSERT_TRUE(window->listenForHandoff(socket));
        onDialog = [this](NewTaskDialog* dialog) {
            QTimer::singleShot(300, dialog, [this, dialog] {
                shown << dialog->mmo1->toPlainText();
                dialog->reject();
            });
        };
        QObject::connect(window.get(), &KestrumWindow::dialogOpened,
                         [this](NewTaskDialog* dialog) { onDialog(dialog); });
    }

    std::function<void(NewTaskDialog*)> onDialog;

    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<KestrumWindow> window;
    QString socketPath;
    QStringList shown;
};

TEST_F(HandoffProcessTest, SenderProcessOpensTheDialogWithItsRequest) {
    QProcess sender;
    sender.start(QStringLiteral(HANDOFF_SENDER), {socketPath});
    ASSERT_TRUE(sender.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 8000);
    const std::string expected =
        gbk::fromUtf8("GET /音乐/歌.mp3 HTTP/1.1\r\nHost: media.example\r\n") + "\xA5\xFE" + "\r\n";
    // The field shows line feeds; the bytes are the request's, the zero-byte mark included.
    EXPECT_EQ(gbk::encode(QString(shown[0]).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))),
              expected);
    sender.waitForFinished(10000);
}

// The top-level windows of the display from the bottom of the stack to its top.
std::vector<WId> stackingOrder() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// Without a window manager nothing keeps a dialog above its window: a trigger that raised
// the window would hide the dialog the window waits for.
TEST_F(HandoffProcessTest, TriggerWhileTheDialogIsOpenLeavesTheDialogOnTop) {
    auto* server = window->findChild<HandoffServer*>();
    ASSERT_NE(server, nullptr);
    int handled = 0;
    QObject::connect(server, &HandoffServer::triggered, [&] { ++handled; });
    bool dialogOnTop = false;
    onDialog = [&](NewTaskDialog* dialog) {
        QTimer::singleShot(0, dialog, [&, dialog] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            QLocalSocket sender;
            sender.connectToServer(socketPath);
            ASSERT_TRUE(sender.waitForConnected(2000));
            sender.write("quarvelintosky\n");
            sender.flush();
            QTRY_COMPARE(handled, 1);
            QApplication::processEvents();
            const std::vector<WId> order = stackingOrder();
            const auto at = [&](WId id) { return std::find(order.begin(), order.end(), id); };
            ASSERT_NE(at(window->winId()), order.end());
            ASSERT_NE(at(dialog->winId()), order.end());
            dialogOnTop = at(dialog->winId()) > at(window->winId());
            dialog->reject();
        });
    };
    window->btn3Click();
    EXPECT_TRUE(dialogOnTop);
}

TEST_F(HandoffProcessTest, PeerOfAnotherUserChangesNothing) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to run the sender as another user";
    }
    QProcess sender;
    sender.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                  QStringLiteral("--clear-groups"), QStringLiteral(HANDOFF_SENDER), socketPath,
                  QStringLiteral("--trigger-only")});
    ASSERT_TRUE(sender.waitForFinished(10000));
    EXPECT_NE(sender.exitCode(), 0) << "the other user reached the socket";
    QTest::qWait(500);
    EXPECT_TRUE(shown.isEmpty());
}

}  // namespace
