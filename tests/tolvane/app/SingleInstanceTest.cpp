#include "AppFixture.h"

#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SingleInstanceGuard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>

namespace {

class SingleInstanceTest : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    }

    // The real program, started from a program folder of its own, with the lock in folder_.
    void startProgram(QProcess& process) {
        const QString copy = folder_.filePath(QStringLiteral("tolvane"));
        if (!QFile::exists(copy)) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_EXECUTABLE), copy));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder_.path());
        process.start(copy, {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

TEST_F(SingleInstanceTest, SecondStartEndsAtOnceWithoutAWindow) {
    SingleInstanceGuard holder(lockPath());
    ASSERT_TRUE(holder.acquire());
    EXPECT_FALSE(startTolvane());
    EXPECT_EQ(app_->mainWindow(), nullptr);
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(SingleInstanceTest, RealProgramRunsOnceAndStartsAgainAfterTheHolderDied) {
    QProcess first;
    startProgram(first);
    // The first instance is up when it holds the lock.
    auto heldByAnother = [this] { return !SingleInstanceGuard(lockPath()).acquire(); };
    QElapsedTimer waited;
    waited.start();
    bool held = heldByAnother();
    while (!held && waited.elapsed() < 10000) {
        QTest::qWait(100);
        held = heldByAnother();
    }
    ASSERT_TRUE(held) << "the first instance never took the lock";

    QProcess second;
    startProgram(second);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess third;
    startProgram(third);
    EXPECT_FALSE(third.waitForFinished(1500)) << "a start after the holder died must go on";
    stop(third);
}

}  // namespace
