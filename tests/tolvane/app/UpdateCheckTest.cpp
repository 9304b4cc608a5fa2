#include "AppFixture.h"
#include "common/SettingKeys.h"

#include "support/TestHttpServer.h"
#include "tolvane/app/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

class UpdateCheckTest : public AppFixture {
  protected:
    void start(const char* installed, const QByteArray& updateInfo, int status = 200) {
        std::string settings = "[system]\nautoRun=0\nAdaptorName=lo\nvendorHost=" +
                               server.hostAndPort().toStdString() + "\n" + installed +
                               "\n[FileType]\n音频文件=1.mp3|\n";
        writeSettings(settings.c_str());
        server.answer("/novrel/novrel.ini", TestHttpServer::Answer{status, updateInfo});
        ASSERT_TRUE(startTolvane());
        dialogs_.messages.clear();
    }
    bool localCopyExists() const {
        return QFile::exists(folder_.filePath(QStringLiteral("novrel.ini")));
    }
    QString novrelPath() const { return QDir(folder_.path()).filePath(QStringLiteral("novrel")); }
    // Requests for the update-info file (the banner asks the same server for its page).
    qsizetype checks() const {
        return std::count_if(
            server.requestLines.begin(), server.requestLines.end(),
            [](const QByteArray& line) { return line.contains("/novrel/novrel.ini"); });
    }

    TestHttpServer server;
};

TEST_F(UpdateCheckTest, UpdateQueryResults) {
    struct Case {
        const char* name;
        const char* installed;
        QByteArray updateInfo;
        int status;
        std::vector<Dialogs::Answer> answers;
        QString message;  // the one message shown
        QString error;    // or the error box
        bool novrelStarted;
    };
    const Case cases[] = {
        {"equal versions",
         "version=4.7",
         "[Novrel]\r\nver=4.70\r\n",
         200,
         {},
         QStringLiteral("已经是最新版本！"),
         {},
         false},
        {"lower server version, declined",
         "version=4.7",
         "[novrel]\r\nVER = 4.5\r\n",
         200,
         {Dialogs::Answer::No},
         QStringLiteral("程序发现有了更新的版本，是否需要升级？"),
         {},
         false},
        {"newer version, accepted",
         "version=4.7",
         "[Novrel]\r\nver=4.8\r\n",
         200,
         {Dialogs::Answer::Yes},
         QStringLiteral("程序发现有了更新的版本，是否需要升级？"),
         {},
         true},
        {"HTTP error status",
         "version=4.7",
         "[Novrel]\r\nver=4.8\r\n",
         500,
         {},
         QStringLiteral("未连接到升级服务器！"),
         {},
         false},
        {"no Novrel section",
         "version=4.7",
         "[Other]\r\nver=4.8\r\n",
         200,
         {},
         {},
         QStringLiteral("'' is not a valid floating point value"),
         false},
        {"no installed version",
         "title=x",
         "[Novrel]\r\nver=4.8\r\n",
         200,
         {},
         {},
         QStringLiteral("'' is not a valid floating point value"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.installed, c.updateInfo, c.status);
        dialogs_.answers.assign(c.answers.begin(), c.answers.end());
        shell_ = {};
        dialogs_.errors.clear();
        QSignalSpy closed(&main(), &MainWindow::closed);
        main().findChild<QAction*>(QStringLiteral("N30"))->trigger();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs_.messages.empty());
        } else {
            ASSERT_EQ(dialogs_.messages.size(), 1u);
            EXPECT_EQ(dialogs_.messages[0].text, c.message);
        }
        EXPECT_EQ(dialogs_.errors,
                  c.error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.error});
        EXPECT_EQ(shell_.started,
                  c.novrelStarted ? std::vector<QString>{novrelPath()} : std::vector<QString>{});
        EXPECT_EQ(closed.count(), c.novrelStarted ? 1 : 0);
        EXPECT_FALSE(localCopyExists());
        EXPECT_EQ(readSetting(settingkeys::kFileType, settingkeys::kWindowHandle),
                  QStringLiteral("<absent>"));  // the menu writes neither key
        app_.reset();
    }
}

TEST_F(UpdateCheckTest, AutomaticCheckRunsOnceAndPreparesTheUpdater) {
    start("version=4.7", "[Novrel]\r\nver=4.9\r\n");
    EXPECT_TRUE(main().tmr3.isActive());
    EXPECT_EQ(main().tmr3.interval(), 59000);
    dialogs_.answers = {Dialogs::Answer::Yes};
    main().tmr3.start(1);
    QTRY_COMPARE(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, QStringLiteral("程序发现有了更新的版本，是否需要升级？"));
    EXPECT_EQ(dialogs_.messages[0].buttons, Dialogs::Buttons::YesNo);
    EXPECT_FALSE(main().tmr3.isActive());
    EXPECT_EQ(main().tmr3.interval(), 0);
    EXPECT_EQ(readSetting(settingkeys::kFileType, settingkeys::kWindowHandle),
              QString::number(main().winId()));
    EXPECT_EQ(readSetting(settingkeys::kFileType, settingkeys::kUpdatePath),
              QStringLiteral("http://") + server.hostAndPort() + QStringLiteral("/"));
    EXPECT_EQ(readSetting(settingkeys::kFileType, "音频文件"),
              QStringLiteral("1.mp3|"));  // the catalogue is untouched
    EXPECT_EQ(shell_.started, std::vector<QString>{novrelPath()});
    EXPECT_TRUE(main().isVisible());  // Tolvane keeps running
    EXPECT_FALSE(localCopyExists());
    EXPECT_EQ(checks(), 1);  // it fired once, and stopped and emptied, it cannot fire again
}

TEST_F(UpdateCheckTest, AutomaticCheckIsQuietWithoutNews) {
    start("version=4.7", "[Novrel]\r\nver=4.7\r\n");
    main().tmr3.start(1);
    QTRY_COMPARE(checks(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!main().checkingForUpdate(), 10000);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_TRUE(shell_.started.empty());
}

}  // namespace
