// The hand-off across two processes on a real display: a sender process puts a request on
// the clipboard and sends the trigger; this process's Kestrum window opens its new-task
// dialog holding exactly those bytes. A peer of another user changes nothing.
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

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
        QObject::connect(window.get(), &KestrumWindow::dialogOpened, [this](NewTaskDialog* dialog) {
            QTimer::singleShot(300, dialog, [this, dialog] {
                shown << dialog->mmo1->toPlainText();
                dialog->reject();
            });
        });
    }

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
