#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"
#include "novrel/NovrelWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <clocale>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QByteArray gbkBytes(const char* utf8) {
    return QByteArray::fromStdString(gbk::fromUtf8(utf8));
}

class NovrelTest : public ::testing::Test {
  protected:
    void SetUp() override { writeSettings("Version=4.7"); }

    void writeSettings(const std::string& versionLine) {
        QFile file(folder.filePath(QString::fromStdString(settingkeys::kFileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString("[system]\r\n" + versionLine + "\r\nvendorHost=" +
                                             server.hostAndPort().toStdString() + "\r\n"));
    }
    std::string installedVersion() const {
        return ProfileFile(
                   folder.filePath(QString::fromStdString(settingkeys::kFileName)).toStdString())
            .readString(settingkeys::kSystem, settingkeys::kVersion, "<absent>");
    }
    QByteArray fileContent(const QString& name) const {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void writeFile(const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void serve(const QByteArray& version, const QByteArray& fileList) {
        server.answer("/novrel/ver.txt", version);
        server.answer("/novrel/" + gbkBytes("升级说明.txt"), gbkBytes("修正了若干问题"));
        server.answer("/novrel/filelist.txt", fileList);
    }
    std::unique_ptr<NovrelWindow> open() {
        auto window = std::make_unique<NovrelWindow>(folder.path(), dialogs);
        started = window->updater().FormCreate();
        return window;
    }
    QStringList log(NovrelWindow& window) const {
        return window.mmo1->toPlainText().split(QLatin1Char('\n'));
    }
    bool requested(const QByteArray& target) const {
        return std::any_of(
            server.requestLines.begin(), server.requestLines.end(),
            [&](const QByteArray& line) { return line == "GET " + target + " HTTP/1.0"; });
    }

    QTemporaryDir folder;
    TestHttpServer server;
    ScriptedDialogs dialogs;
    bool started = false;
};

TEST_F(NovrelTest, StartNeedsASettingsFileWithAVersion) {
    struct Case {
        const char* name;
        std::string versionLine;
        bool removeFile;
        bool starts;
        QString message;
        QString error;
    };
    const Case cases[] = {
        {"no settings file",
         "Version=4.7",
         true,
         false,
         QStringLiteral("未找到配置文件，程序不能正常运行"),
         {}},
        {"version 0",
         "Version=0",
         false,
         false,
         QStringLiteral("配置文件错误，程序不能正常运行"),
         {}},
        {"version empty",
         "Version=  ",
         false,
         false,
         QStringLiteral("配置文件错误，程序不能正常运行"),
         {}},
        {"no version",
         "title=x",
         false,
         false,
         QStringLiteral("配置文件错误，程序不能正常运行"),
         {}},
        {"version not a number",
         "Version=4.7.1",
         false,
         true,
         {},
         QStringLiteral("'4.7.1' is not a valid floating point value")},
        {"version read as written", "version= 4.7 ", false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        writeSettings(c.versionLine);
        if (c.removeFile) {
            QFile::remove(folder.filePath(QString::fromStdString(settingkeys::kFileName)));
        }
        auto window = open();
        EXPECT_EQ(started, c.starts);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, c.message);
            EXPECT_EQ(dialogs.messages[0].kind, Dialogs::Kind::Warning);
        }
        EXPECT_EQ(dialogs.errors,
                  c.error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.error});
    }
    EXPECT_EQ(log(*open()).value(0), QStringLiteral("现在软件版本：4.7"));
}

TEST_F(NovrelTest, UpdateFetchesEveryListedFileAndRecordsTheVersion) {
    TestHttpServer other;  // a full address on another port
    other.answer("/pub/extra.dat", "extra");
    QDir(folder.path()).mkdir(QStringLiteral("data"));
    serve(" 4.8\r\n", "tolvane\r\n\r\ndata/words.txt\r\n  \r\nhttp://" +
                          other.hostAndPort().toUtf8() + "/pub/extra.dat\r\n");
    server.answer("/novrel/tolvane", "new program");
    server.answer("/novrel/data/words.txt", "new words");
    writeFile(QStringLiteral("tolvane"), "old program");

    auto window = open();
    window->btn3->click();

    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("有新版本，请尽快升级\r\n\r\n修正了若干问题"));
    EXPECT_EQ(dialogs.messages[1].text, QStringLiteral("升级成功！"));
    EXPECT_EQ(fileContent(QStringLiteral("tolvane")), "new program");
    EXPECT_EQ(fileContent(QStringLiteral("data/words.txt")), "new words");
    EXPECT_EQ(fileContent(QStringLiteral("extra.dat")), "extra");
    EXPECT_EQ(installedVersion(), "4.8");
    for (const QByteArray& header : server.requestHeaders) {
        EXPECT_TRUE(header.contains("\r\nAccept: text/html, */*\r\n")) << header.toStdString();
        EXPECT_TRUE(header.endsWith("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)") ||
                    header.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
    }
    // The notes' name went on the wire as its GBK bytes.
    EXPECT_TRUE(requested("/novrel/" + gbkBytes("升级说明.txt")));
    const QStringList lines = log(*window);
    EXPECT_TRUE(lines.contains(QStringLiteral("新版本： 4.8")));  // the text as fetched
    EXPECT_TRUE(lines.contains(QStringLiteral("下载完毕:words.txt")) ||
                lines.contains(QStringLiteral("下载完毕:data/words.txt")));
    EXPECT_EQ(lines.last(), QStringLiteral("升级成功！"));
    EXPECT_EQ(window->mmo2->toPlainText().split(QLatin1Char('\n')).size(), 5);
    EXPECT_EQ(window->pb1->value(), 0);
    EXPECT_TRUE(window->btn3->isEnabled());
}

TEST_F(NovrelTest, EqualVersionsAskBeforeDownloadingAgain) {
    writeSettings("Version=4.8");
    serve("4.80", "");
    auto window = open();
    dialogs.answers = {Dialogs::Answer::No};
    window->btn3->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("系统已经是最新版本了，是否要重新下载？"));
    EXPECT_FALSE(requested("/novrel/filelist.txt"));
    EXPECT_EQ(installedVersion(), "4.8");

    // Yes downloads the (empty) list again and records the version in its shortest form.
    writeSettings("Version=4.800");
    window = open();
    dialogs = {};
    dialogs.answers = {Dialogs::Answer::Yes};
    window->btn3->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, QStringLiteral("升级成功！"));
    EXPECT_EQ(installedVersion(), "4.8");
}

// Sets the process's locale to German (a comma as decimal separator) while it lives, from a
// locale compiled into a folder of its own, so the machine needs no generated locales.
class GermanLocale {
  public:
    GermanLocale() {
        QProcess::execute(
            QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
             QStringLiteral("UTF-8"), folder_.filePath(QStringLiteral("de_DE.UTF-8"))});
        previous_ = std::setlocale(LC_ALL, nullptr);
        qputenv("LOCPATH", folder_.path().toLocal8Bit());
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, previous_.c_str());
        qunsetenv("LOCPATH");
    }
    bool active() const { return active_ && std::string(localeconv()->decimal_point) == ","; }

  private:
    QTemporaryDir folder_;
    std::string previous_;
    bool active_ = false;
};

TEST_F(NovrelTest, TheVersionIsWrittenWithAPointUnderACommaLocale) {
    GermanLocale german;
    ASSERT_TRUE(german.active()) << "localedef could not make de_DE.UTF-8 (package locales)";
    serve("4.9", "");
    auto window = open();
    window->btn3->click();
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_EQ(installedVersion(), "4.9");

    // The next start reads it back without a conversion error.
    dialogs = {};
    window = open();
    EXPECT_TRUE(started);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_EQ(window->updater().installedVersion(), 4.9);
}

TEST_F(NovrelTest, EveryControlShowsWholeInTheFixedWindow) {
    auto window = open();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(482, 288));
    const std::pair<const char*, QWidget*> controls[] = {{"mmo1", window->mmo1},
                                                         {"pb1", window->pb1},
                                                         {"btn3", window->btn3},
                                                         {"btn4", window->btn4}};
    for (const auto& [name, control] : controls) {
        const QRect area(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(window->rect().contains(area)) << name;
        EXPECT_TRUE(control->parentWidget()->contentsRect().contains(control->geometry())) << name;
        for (const auto& [otherName, other] : controls) {
            const QRect otherArea(other->mapTo(window.get(), QPoint(0, 0)), other->size());
            EXPECT_TRUE(control == other || !area.intersects(otherArea))
                << name << " " << otherName;
        }
    }
    EXPECT_EQ(window->mmo1->height(), 202);
    EXPECT_EQ(window->pb1->height(), 14);
}

TEST_F(NovrelTest, AFailedEntryStopsTheUpdateAndKeepsWhatCameBefore) {
    serve("5.0", "first\r\nsecond\r\nthird\r\n");
    server.answer("/novrel/first", "new first");
    server.answer("/novrel/second", TestHttpServer::Answer{404, "missing"});
    server.answer("/novrel/third", "new third");
    writeFile(QStringLiteral("second"), "old second");
    auto window = open();
    window->btn3->click();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("HTTP/1.0 404 Not Found"));
    EXPECT_EQ(fileContent(QStringLiteral("first")), "new first");
    EXPECT_EQ(fileContent(QStringLiteral("second")), "old second");
    EXPECT_FALSE(requested("/novrel/third"));
    EXPECT_EQ(installedVersion(), "4.7");
    EXPECT_EQ(log(*window).last(), QStringLiteral("正在下载:second"));
    EXPECT_TRUE(window->btn3->isEnabled());  // usable again
}

TEST_F(NovrelTest, FailuresOfEveryKindStopTheUpdate) {
    struct Case {
        const char* name;
        QByteArray fileList;
        QString errorStart;
    };
    const Case cases[] = {
        {"folder missing", "nofolder/x.dat\r\n", QStringLiteral("Cannot create file \"")},
        {"cut transfer", "cut.dat\r\n",
         QStringLiteral("Connection closed before the whole file arrived")},
        {"parent folder", "../outside.dat\r\n",
         QStringLiteral("升级文件“../outside.dat”不在程序目录之内")},
        {"absolute path", "/tmp/outside.dat\r\n",
         QStringLiteral("升级文件“/tmp/outside.dat”不在程序目录之内")},
        {"hidden parent", "a/../../outside.dat\r\n",
         QStringLiteral("升级文件“a/../../outside.dat”不在程序目录之内")},
        {"full address naming its parent", "http://127.0.0.1:1/x/..\r\n",
         QStringLiteral("升级文件“..”不在程序目录之内")},
        {"address ending in a slash", "http://127.0.0.1:1/x/\r\n",
         QStringLiteral("Cannot create file \"")},
    };
    server.answer("/novrel/cut.dat", TestHttpServer::Answer{200, QByteArray(4000, 'n'), 0, 1000});
    server.answer("/novrel/nofolder/x.dat", "x");
    writeFile(QStringLiteral("cut.dat"), "old content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        serve("5.0", c.fileList);
        auto window = open();
        window->btn3->click();
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_TRUE(dialogs.errors[0].startsWith(c.errorStart)) << dialogs.errors[0].toStdString();
        EXPECT_EQ(installedVersion(), "4.7");
    }
    EXPECT_EQ(fileContent(QStringLiteral("cut.dat")),
              "old content");  // a cut transfer leaves the old file
    EXPECT_FALSE(
        QFile::exists(QDir(folder.path()).absoluteFilePath(QStringLiteral("../outside.dat"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/outside.dat")));
}

TEST_F(NovrelTest, ServerVersionThatIsNotANumberStopsBeforeAnyQuestion) {
    serve("four", "x\r\n");
    auto window = open();
    window->btn3->click();
    EXPECT_EQ(dialogs.errors,
              std::vector<QString>{QStringLiteral("'four' is not a valid floating point value")});
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(requested("/novrel/filelist.txt"));
}

TEST_F(NovrelTest, ClosingDuringATransferStopsItAndTheWindowStaysResponsive) {
    serve("5.0", "slow.dat\r\nafter.dat\r\n");
    server.answer("/novrel/slow.dat", TestHttpServer::Answer{200, "slow", 1500});
    server.answer("/novrel/after.dat", "after");
    writeFile(QStringLiteral("slow.dat"), "old slow");
    auto window = open();
    window->show();
    int repaintsDuringTransfer = 0;
    QTimer::singleShot(300, window.get(), [&] {
        // In the middle of the transfer: the window handles events, 升级 is off, 关闭 works.
        EXPECT_FALSE(window->btn3->isEnabled());
        window->mmo1->appendPlainText(QStringLiteral("still alive"));
        ++repaintsDuringTransfer;
        window->btn4->click();
    });
    window->btn3->click();
    EXPECT_EQ(repaintsDuringTransfer, 1);
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(fileContent(QStringLiteral("slow.dat")), "old slow");
    EXPECT_FALSE(requested("/novrel/after.dat"));
    EXPECT_EQ(installedVersion(), "4.7");
}

// Tolvane's side of the next test, run as a process of its own.
TEST(NovrelWriter, DISABLED_WritesManyKeys) {
    ProfileFile settings(qEnvironmentVariable("TOLVANE_TEST_SETTINGS").toStdString());
    for (int i = 0; i < 300; ++i) {
        settings.writeInteger(settingkeys::kFileType, "key" + std::to_string(i), i);
    }
}

TEST_F(NovrelTest, TolvaneAndNovrelWritingAtOnceLoseNoKey) {
    serve("5.1", "");
    const QString path = folder.filePath(QString::fromStdString(settingkeys::kFileName));
    QProcess tolvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVANE_TEST_SETTINGS"), path);
    tolvane.setProcessEnvironment(environment);
    tolvane.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=NovrelWriter.DISABLED_WritesManyKeys")});
    ASSERT_TRUE(tolvane.waitForStarted(10000));
    auto window = open();
    window->btn3->click();
    ASSERT_TRUE(tolvane.waitForFinished(30000));
    ASSERT_EQ(tolvane.exitCode(), 0);
    EXPECT_EQ(installedVersion(), "5.1");
    ProfileFile settings(path.toStdString());
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(settings.readInteger(settingkeys::kFileType, "key" + std::to_string(i), -1), i);
    }
}

}  // namespace
