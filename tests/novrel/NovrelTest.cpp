#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"
#include "novrel/NovrelWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

// Failures show the texts as a reader sees them.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QByteArray gbkBytes(const char* utf8) {
    return QByteArray::fromStdString(gbk::fromUtf8(utf8));
}

class NovrelTest : public ::testing::Test {
  protected:
    void SetUp() override { writeSettings("Version=4.7"); }

    void writeSettings(const std::string& versionLine, const QString& vendorHost = {}) {
        QFile file(folder.filePath(QString::fromStdString(settingkeys::kFileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            "[system]\r\n" + versionLine + "\r\nvendorHost=" +
            (vendorHost.isEmpty() ? server.hostAndPort() : vendorHost).toStdString() + "\r\n"));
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

TEST_F(NovrelTest, UpdatesFromAnIPv6VendorHost) {
    TestHttpServer vendor{QHostAddress(QHostAddress::LocalHostIPv6)};
    TestHttpServer other{QHostAddress(QHostAddress::LocalHostIPv6)};  // a full address
    ASSERT_EQ(vendor.hostAndPort(), QStringLiteral("[::1]:%1").arg(vendor.port()));
    other.answer("/pub/extra.dat", "extra");
    vendor.answer("/novrel/ver.txt", "4.8");
    vendor.answer("/novrel/" + gbkBytes("升级说明.txt"), gbkBytes("修正了若干问题"));
    vendor.answer("/novrel/filelist.txt",
                  "tolvane\r\nhttp://" + other.hostAndPort().toUtf8() + "/pub/extra.dat\r\n");
    vendor.answer("/novrel/tolvane", "new program");
    writeSettings("Version=4.7", vendor.hostAndPort());

    auto window = open();
    EXPECT_EQ(window->updater().baseAddress(),
              QStringLiteral("http://%1/").arg(vendor.hostAndPort()));
    window->btn3->click();

    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_EQ(fileContent(QStringLiteral("tolvane")), "new program");
    EXPECT_EQ(fileContent(QStringLiteral("extra.dat")), "extra");
    EXPECT_EQ(installedVersion(), "4.8");
    EXPECT_EQ(log(*window).last(), QStringLiteral("升级成功！"));
    ASSERT_EQ(vendor.requestHeaders.size(), 4);
    for (const QByteArray& header : vendor.requestHeaders) {
        EXPECT_TRUE(header.contains("\r\nHost: " + vendor.hostAndPort().toUtf8() + "\r\n"))
            << header.toStdString();
    }
    ASSERT_EQ(other.requestHeaders.size(), 1);
    EXPECT_TRUE(other.requestHeaders[0].contains("\r\nHost: " + other.hostAndPort().toUtf8()));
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
    // Qt's own texts come in the desktop's language; the reasons for file errors must all
    // come from the C library whatever Qt is set to speak.
    QTranslator qtTexts;
    ASSERT_TRUE(qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qtTexts);
    const QString real = QFileInfo(folder.path()).canonicalFilePath();
    const auto fileError = [&](const QString& relative, int error) {
        return QStringLiteral("Cannot create file \"%1/%2\". %3")
            .arg(real, relative, QString::fromLocal8Bit(std::strerror(error)));
    };
    const auto refused = [](const QString& entry, const QString& why) {
        return QStringLiteral("升级文件“%1”已拒绝：%2。升级已停止。").arg(entry, why);
    };
    const QString parentPart = QStringLiteral("升级文件的名称不能含有“..”");
    struct Case {
        const char* name;
        QByteArray fileList;
        QString error;
    };
    const Case cases[] = {
        {"folder missing", "nofolder/x.dat\r\n",
         fileError(QStringLiteral("nofolder/x.dat"), ENOENT)},
        {"a folder in the file's place", "adir\r\n", fileError(QStringLiteral("adir"), EISDIR)},
        {"read-only file", "locked.dat\r\n", fileError(QStringLiteral("locked.dat"), EACCES)},
        {"address ending in a slash", "http://127.0.0.1:1/x/\r\n", fileError({}, EISDIR)},
        {"cut transfer", "cut.dat\r\n",
         QStringLiteral("Connection closed before the whole file arrived (1000 of 4000 bytes).")},
        {"parent folder", "../outside.dat\r\n",
         refused(QStringLiteral("../outside.dat"), parentPart)},
        {"absolute path", "/tmp/outside.dat\r\n",
         refused(QStringLiteral("/tmp/outside.dat"),
                 QStringLiteral("升级文件只能是程序目录之内的相对路径"))},
        {"hidden parent", "a/../../outside.dat\r\n",
         refused(QStringLiteral("a/../../outside.dat"), parentPart)},
        // Refused for what it holds, though it would land inside: the message says so.
        {"parent that stays inside", "a/../inside.dat\r\n",
         refused(QStringLiteral("a/../inside.dat"), parentPart)},
        {"full address naming its parent", "http://127.0.0.1:1/x/..\r\n",
         refused(QStringLiteral(".."), parentPart)},
    };
    server.answer("/novrel/cut.dat", TestHttpServer::Answer{200, QByteArray(4000, 'n'), 0, 1000});
    for (const char* name : {"nofolder/x.dat", "adir", "locked.dat", "a/../inside.dat"}) {
        server.answer(QByteArray("/novrel/") + name, "x");
    }
    writeFile(QStringLiteral("cut.dat"), "old content");
    writeFile(QStringLiteral("locked.dat"), "old locked");
    QFile::setPermissions(folder.filePath(QStringLiteral("locked.dat")), QFile::ReadOwner);
    QDir(folder.path()).mkdir(QStringLiteral("adir"));
    QDir(folder.path()).mkdir(QStringLiteral("a"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        writeSettings("Version=4.7");
        serve("5.0", c.fileList);
        auto window = open();
        window->btn3->click();
        EXPECT_EQ(dialogs.errors, std::vector<QString>{c.error});
        EXPECT_EQ(installedVersion(), "4.7");
    }
    QCoreApplication::removeTranslator(&qtTexts);
    EXPECT_EQ(fileContent(QStringLiteral("cut.dat")),
              "old content");  // a cut transfer leaves the old file
    EXPECT_EQ(fileContent(QStringLiteral("locked.dat")), "old locked");
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("inside.dat"))));
    EXPECT_FALSE(
        QFile::exists(QDir(folder.path()).absoluteFilePath(QStringLiteral("../outside.dat"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/outside.dat")));
    // Nothing is left behind beside the files that were not replaced.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("cut.dat"), QStringLiteral("locked.dat"),
                           QString::fromStdString(settingkeys::kFileName)}));
}

// The program folder is shared with a group: a name in it that is a link, to a file or a
// folder, inside it or out of it, is never written through; the update stops and says which
// link it met.
TEST_F(NovrelTest, EntriesThatPassThroughALinkAreRefused) {
    struct Case {
        const char* name;
        QString link;    // made in the program folder
        QString target;  // under the other folder, or "@" and a name in the program folder
        QByteArray entry;
        QString linkNamed;
    };
    const Case cases[] = {
        {"folder link out", QStringLiteral("linkdir"), QStringLiteral("elsewhere"), "linkdir/x.txt",
         QStringLiteral("linkdir")},
        {"folder link out, Windows form", QStringLiteral("linkdir"), QStringLiteral("elsewhere"),
         "linkdir\\x.txt", QStringLiteral("linkdir")},
        {"file link out", QStringLiteral("readme.html"), QStringLiteral("elsewhere/victim.html"),
         "readme.html", QStringLiteral("readme.html")},
        {"link to nothing yet", QStringLiteral("ghost.dat"), QStringLiteral("elsewhere/ghost.dat"),
         "ghost.dat", QStringLiteral("ghost.dat")},
        {"file link inside", QStringLiteral("alias.dat"), QStringLiteral("@real.dat"), "alias.dat",
         QStringLiteral("alias.dat")},
        {"folder link further down", QStringLiteral("data/sub"), QStringLiteral("elsewhere"),
         "data/sub/x.txt", QStringLiteral("data/sub")},
    };
    QDir(folder.path()).mkdir(QStringLiteral("data"));
    writeFile(QStringLiteral("real.dat"), "real");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir other;
        QDir(other.path()).mkdir(QStringLiteral("elsewhere"));
        QFile victim(other.filePath(QStringLiteral("elsewhere/victim.html")));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("victim");
        victim.close();
        const QString target = c.target.startsWith(QLatin1Char('@'))
                                   ? folder.filePath(c.target.mid(1))
                                   : other.filePath(c.target);
        ASSERT_TRUE(QFile::link(target, folder.filePath(c.link)));
        dialogs = {};
        serve("5.0", c.entry + "\r\n");
        server.answer("/novrel/" + c.entry, "new");
        auto window = open();
        window->btn3->click();

        EXPECT_EQ(dialogs.errors,
                  std::vector<QString>{
                      QStringLiteral("升级文件“%1”已拒绝：“%2”是符号链接，升级文件不能经过符号"
                                     "链接。升级已停止。")
                          .arg(QString::fromLatin1(c.entry), c.linkNamed)});
        EXPECT_EQ(QDir(other.filePath(QStringLiteral("elsewhere"))).entryList(QDir::Files),
                  QStringList{QStringLiteral("victim.html")});
        EXPECT_EQ(fileContent(QStringLiteral("real.dat")), "real");
        QFile victimAfter(other.filePath(QStringLiteral("elsewhere/victim.html")));
        ASSERT_TRUE(victimAfter.open(QIODevice::ReadOnly));
        EXPECT_EQ(victimAfter.readAll(), "victim");
        EXPECT_TRUE(QFileInfo(folder.filePath(c.link)).isSymLink());
        EXPECT_EQ(installedVersion(), "4.7");
        QFile::remove(folder.filePath(c.link));
    }
}

// The program folder itself may be reached by a link (an installation under a versioned
// name): it is resolved once and the files land in it. A file is replaced by a new file
// renamed over its name, so another name for the old file keeps the old content, and the
// replaced file keeps its permissions.
TEST_F(NovrelTest, AFileIsReplacedByANewFileUnderItsName) {
    QTemporaryDir other;
    const QString linkedFolder = other.filePath(QStringLiteral("tolvane-current"));
    ASSERT_TRUE(QFile::link(folder.path(), linkedFolder));
    writeFile(QStringLiteral("tolvane"), "old program");
    QFile::setPermissions(folder.filePath(QStringLiteral("tolvane")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup);
    const QString otherName = other.filePath(QStringLiteral("kept"));
    ASSERT_EQ(::link(QFile::encodeName(folder.filePath(QStringLiteral("tolvane"))).constData(),
                     QFile::encodeName(otherName).constData()),
              0);
    serve("5.0", "tolvane\r\n");
    server.answer("/novrel/tolvane", "new program");

    NovrelWindow window(linkedFolder, dialogs);
    ASSERT_TRUE(window.updater().FormCreate());
    window.btn3->click();

    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_EQ(fileContent(QStringLiteral("tolvane")), "new program");
    QFile kept(otherName);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old program");
    EXPECT_EQ(QFile::permissions(folder.filePath(QStringLiteral("tolvane"))) & 0x0777,
              QFile::permissions(otherName) & 0x0777);
    EXPECT_TRUE(QFileInfo(linkedFolder).isSymLink());
}

// An entry with a folder part lands in that folder, whichever separator the list uses.
TEST_F(NovrelTest, EntriesWithAFolderPartLandInThatFolder) {
    struct Case {
        const char* name;
        QByteArray entry;
    };
    const Case cases[] = {
        {"slash", "data/words.txt"},
        {"backslash, as written on Windows", "data\\words.txt"},
        {"dot and doubled separators", "./data//words.txt"},
    };
    QDir(folder.path()).mkdir(QStringLiteral("data"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        writeFile(QStringLiteral("data/words.txt"), "old words");
        serve("5.0", c.entry + "\r\n");
        server.answer("/novrel/" + c.entry, "new words");
        writeSettings("Version=4.7");
        auto window = open();
        window->btn3->click();
        EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
        EXPECT_EQ(fileContent(QStringLiteral("data/words.txt")), "new words");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromStdString(settingkeys::kFileName)});
        EXPECT_EQ(
            QDir(folder.filePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("words.txt")});
        EXPECT_EQ(log(*window).last(), QStringLiteral("升级成功！"));
        EXPECT_EQ(installedVersion(), "5");
    }
}

// A version text is a few bytes: one past the bound is refused with the version error, which
// names what was read, cut and marked; nothing more is fetched.
TEST_F(NovrelTest, AVersionTextPastItsBoundIsRefused) {
    struct Case {
        const char* name;
        QByteArray version;
        QByteArray shown;  // after "新版本：" in the log, empty when the text is taken
        QString error;
    };
    const QByteArray atBound = "4.8" + QByteArray(253, ' ');
    const QByteArray digits(256, '4');
    const QByteArray mark = gbkBytes("……");
    const Case cases[] = {
        {"at the bound", atBound, {}, {}},
        {"one byte past", atBound + " ", atBound + mark,
         QStringLiteral("'%1……' is not a valid floating point value")
             .arg(QString::fromLatin1(atBound))},
        {"64 KB of digits", QByteArray(64 * 1024, '4'), digits + mark,
         QStringLiteral("'%1……' is not a valid floating point value")
             .arg(QString::fromLatin1(digits))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        server.requestLines.clear();
        writeSettings("Version=4.7");
        serve(c.version, "");
        auto window = open();
        window->btn3->click();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
            EXPECT_EQ(installedVersion(), "4.8");
            continue;
        }
        EXPECT_EQ(dialogs.errors, std::vector<QString>{c.error});
        EXPECT_EQ(log(*window).last(),
                  QStringLiteral("新版本：") + gbk::decode(c.shown.toStdString()));
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(server.requestLines, QList<QByteArray>{"GET /novrel/ver.txt HTTP/1.0"});
        EXPECT_EQ(installedVersion(), "4.7");
    }
}

// Release notes are shown up to a bound, cut at a whole character and marked when they go on.
TEST_F(NovrelTest, ReleaseNotesAreShownUpToTheirBound) {
    const QByteArray say = gbkBytes("说");
    const int boundPairs = 128 * 1024;  // 256 KB of double-byte characters
    struct Case {
        const char* name;
        QByteArray notes;
        QByteArray shown;
    };
    const Case cases[] = {
        {"short", gbkBytes("修正了若干问题"), gbkBytes("修正了若干问题")},
        {"at the bound", say.repeated(boundPairs), say.repeated(boundPairs)},
        {"past the bound between characters", say.repeated(boundPairs + 1),
         say.repeated(boundPairs) + gbkBytes("……")},
        {"past the bound inside a character", "a" + say.repeated(boundPairs),
         "a" + say.repeated(boundPairs - 1) + gbkBytes("……")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        serve("5.0", "");
        server.answer("/novrel/" + gbkBytes("升级说明.txt"), c.notes);
        auto window = open();
        window->btn3->click();
        ASSERT_EQ(dialogs.messages.size(), 2u);
        const QString expected =
            QStringLiteral("有新版本，请尽快升级\r\n\r\n") + gbk::decode(c.shown.toStdString());
        const QString& shown = dialogs.messages[0].text;
        EXPECT_TRUE(shown == expected) << "shown " << shown.size() << " characters, ending \""
                                       << shown.right(4).toStdString() << "\"";
        writeSettings("Version=4.7");
    }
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
