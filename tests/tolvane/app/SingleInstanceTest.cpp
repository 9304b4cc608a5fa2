#include "AppFixture.h"

#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SingleInstanceGuard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    SingleInstanceGuard holder(SingleInstanceGuard::lockPlace(runtime_));
    ASSERT_TRUE(holder.acquire());
    EXPECT_FALSE(startTolvane());
    EXPECT_EQ(app_->mainWindow(), nullptr);
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(SingleInstanceTest, RealProgramRunsOnceAndStartsAgainAfterTheHolderDied) {
    QProcess first;
    startProgram(first);
    // The first instance is up when it holds the lock.
    auto heldByAnother = [this] {
        return !SingleInstanceGuard(SingleInstanceGuard::lockPlace(runtime_)).acquire();
    };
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

// Without a runtime folder the lock is "hkOneCopy" in a private folder under the shared one,
// made on the first start and held by the running instance.
TEST_F(SingleInstanceTest, LockGoesIntoAPrivateFolderMadeOnTheFirstStart) {
    QTemporaryDir shared;
    runtime_ = {{}, shared.path()};
    ASSERT_TRUE(startTolvane());
    EXPECT_TRUE(dialogs_.messages.empty());
    const QString folder = shared.filePath(QStringLiteral("tolvane-%1").arg(::getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    SingleInstanceGuard second(SingleInstanceGuard::lockPlace(runtime_));
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("hkOneCopy"))));
}

// A lock another user owns or can write, or one in a folder another user owns or can write,
// is never used, even when it is held: Tolvane starts, unguarded, and tells the user which
// file or folder and why. Rows with another user need root.
TEST_F(SingleInstanceTest, ALockAnotherUserControlsIsNotUsedAndTheUserIsTold) {
    struct Case {
        const char* name;
        mode_t folderMode;
        bool folderOfAnotherUser;
        mode_t fileMode;
        bool fileOfAnotherUser;
        bool namesTheFile;  // else the folder
        const char* why;
    };
    const Case cases[] = {
        {"lock file of another user", 0700, false, 0600, true, true,
         "属于另一个用户（uid 65534），不能使用"},
        {"lock file writable by everyone", 0700, false, 0666, false, true,
         "可被其他用户写入，不能使用"},
        {"lock folder writable by everyone", 0777, false, 0600, false, false,
         "可被其他用户写入，不能使用"},
        {"lock folder writable by the group", 0770, false, 0600, false, false,
         "可被其他用户写入，不能使用"},
        {"lock folder of another user", 0700, true, 0600, true, false,
         "属于另一个用户（uid 65534），不能使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shared;
        runtime_ = {{}, shared.path()};
        const QString folder = shared.filePath(QStringLiteral("tolvane-%1").arg(::getuid()));
        const QString lock = QDir(folder).filePath(QStringLiteral("hkOneCopy"));
        const QByteArray folderName = QFile::encodeName(folder);
        const QByteArray lockName = QFile::encodeName(lock);
        ASSERT_EQ(::mkdir(folderName.constData(), 0700), 0);
        // The other user holds the lock, as a running Tolvane would.
        const int held = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, c.fileMode);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(::fchmod(held, c.fileMode), 0);
        if (c.fileOfAnotherUser) {
            ASSERT_EQ(::fchown(held, 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(folderName.constData(), c.folderMode), 0);
        if (c.folderOfAnotherUser) {
            ASSERT_EQ(::chown(folderName.constData(), 65534, 65534), 0);
        }

        ASSERT_TRUE(startTolvane()) << "the other user's lock kept Tolvane from starting";
        EXPECT_TRUE(main().isVisible());
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Warning);
        const QString& told = dialogs_.messages[0].text;
        EXPECT_TRUE(told.contains(QStringLiteral("“%1”").arg(c.namesTheFile ? lock : folder)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.why))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("本次运行不能防止Tolvane被重复启动")))
            << told.toStdString();
        // Refused, not repaired.
        struct stat st {};
        ASSERT_EQ(::fstat(held, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        ::close(held);
        app_.reset();
        dialogs_.messages.clear();
    }
}

}  // namespace
