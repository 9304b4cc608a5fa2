// The widget-free parts of the hand-off to download managers: the registry store with its
// Wine fallback, the program starter, and the hand-off's decisions and error boxes.
#include "common/GbkCodec.h"
#include "support/ForeignListener.h"
#include "support/ScriptedDialogs.h"
#include "tolvane/harvest/DesktopWindows.h"
#include "tolvane/harvest/KestrumSender.h"
#include "tolvane/harvest/ManagerHandoff.h"
#include "tolvane/harvest/ProgramStarter.h"
#include "tolvane/harvest/RegistryStore.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kMenuExt = gbk::fromUtf8("\\Software\\Microsoft\\Internet Explorer\\MenuExt\\");

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
}

// A hand-written user registry of a Wine prefix, with the escapes Wine writes.
const QByteArray kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n#arch=win64\n\n"
    // 使用网络传送带下载, upper-case letters in the path
    "[SOFTWARE\\\\Microsoft\\\\Internet Explorer\\\\MenuExt\\\\\\x4f7f\\x7528\\x7f51\\x7edc"
    "\\x4f20\\x9001\\x5e26\\x4e0b\\x8f7d] 1700000000\n"
    "#time=1d9a1c2b3c4d5e6\n"
    "@=\"Z:\\\\opt\\\\\\x5f71\\x97f3\\\\NetTransport.exe\"\n"
    "\n"
    // &使用快车(FlashGet)下载, an expandable text
    "[Software\\\\Microsoft\\\\Internet Explorer\\\\MenuExt\\\\&\\x4f7f\\x7528\\x5feb\\x8f66"
    "(FlashGet)\\x4e0b\\x8f7d] 1700000000\n"
    "@=str(2):\"C:\\\\Program Files\\\\FlashGet\\\\flashget.exe\"\n"
    "\"contexts\"=dword:00000022\n"
    "\n"
    // 使用网际快车下载 without a default value
    "[Software\\\\Microsoft\\\\Internet Explorer\\\\MenuExt\\\\\\x4f7f\\x7528\\x7f51\\x9645"
    "\\x5feb\\x8f66\\x4e0b\\x8f7d] 1700000000\n"
    "\"contexts\"=dword:00000022\n";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { writeFile(folder.filePath("wine/user.reg"), kUserReg); }
    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }

    QTemporaryDir folder;
    RegistryStore registry{path("config/registry.ini"), path("wine/user.reg")};
};

TEST_F(RegistryTest, WineKeysAreReadWithTheirEscapes) {
    EXPECT_EQ(registry.defaultValue(kMenuExt + gbk::fromUtf8("使用网络传送带下载")),
              gbk::fromUtf8("Z:\\opt\\影音\\NetTransport.exe"));
    EXPECT_EQ(registry.defaultValue(kMenuExt + gbk::fromUtf8("&使用快车(FlashGet)下载")),
              "C:\\Program Files\\FlashGet\\flashget.exe");
    const std::string withoutValue = kMenuExt + gbk::fromUtf8("使用网际快车下载");
    EXPECT_TRUE(registry.keyExists(withoutValue));
    EXPECT_FALSE(registry.defaultValue(withoutValue));
    EXPECT_FALSE(registry.keyExists(kMenuExt + gbk::fromUtf8("使用影音传送带下载")));
    EXPECT_EQ(registry.winePrefix(), folder.filePath("wine"));
}

TEST_F(RegistryTest, StoreIsWrittenAsideAndComesFirst) {
    const std::string key = kMenuExt + gbk::fromUtf8("使用网络传送带下载");
    registry.createKey(key, gbk::fromUtf8("/opt/传送带/"));
    EXPECT_EQ(registry.defaultValue(key), gbk::fromUtf8("/opt/传送带/"));
    QFile file(folder.filePath("config/registry.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(),
              gbk::fromUtf8("[Software\\Microsoft\\Internet Explorer\\MenuExt\\使用网络传送带下载]"
                            "\r\n@=/opt/传送带/\r\n"));
    // Nothing ever goes into Wine's file.
    QFile wine(folder.filePath("wine/user.reg"));
    ASSERT_TRUE(wine.open(QIODevice::ReadOnly));
    EXPECT_EQ(wine.readAll(), kUserReg);
}

struct FolderCase {
    const char* name;
    std::string value;
    std::string folder;
    std::string program;
};

class FolderPartTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderPartTest, FolderAndProgram) {
    EXPECT_EQ(folderPart(GetParam().value), GetParam().folder);
    if (!GetParam().folder.empty()) {
        EXPECT_EQ(programIn(GetParam().folder, "NetTransport.exe"), GetParam().program);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderPartTest,
    ::testing::Values(
        FolderCase{"WindowsPath", "C:\\NT\\NetTransport.exe", "C:\\NT", "C:\\NT\\NetTransport.exe"},
        FolderCase{"FolderWithTrailingSlash", "/opt/nt/", "/opt/nt", "/opt/nt/NetTransport.exe"},
        // 0x81 0x5C is one character whose second byte is a backslash: no separator.
        FolderCase{"GbkFolderOnAUnixPath", "/opt/\x81\x5C/NetTransport.exe", "/opt/\x81\x5C",
                   "/opt/\x81\x5C/NetTransport.exe"},
        FolderCase{"GbkProgramName", "C:\\NT\\\x81\x5C.exe", "C:\\NT", "C:\\NT\\NetTransport.exe"},
        FolderCase{"NoSeparator", "NetTransport.exe", "", ""}, FolderCase{"Empty", "", "", ""}),
    [](const auto& row) { return row.param.name; });

class StarterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.filePath("bin")));
        QDir().mkpath(folder.filePath("bin"));
        QDir().mkpath(folder.filePath("wine/dosdevices"));
        QFile::link(folder.filePath("root"), folder.filePath("wine/dosdevices/z:"));
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    QTemporaryDir folder;
    QByteArray oldPath;
    RecordingShell shell;
    ProgramStarter starter{shell, folder.filePath("wine")};
};

TEST_F(StarterTest, ExecutableIsStartedItselfFoundWithoutRegardToCase) {
    writeFile(folder.filePath("root/nt/netTRANSPORT.EXE"), "#!/bin/sh\n", true);
    ASSERT_TRUE(starter.startManager(gbk::encode(folder.filePath("root/nt/NetTransport.exe"))));
    EXPECT_EQ(shell.started.back(), folder.filePath("root/nt/netTRANSPORT.EXE"));

    // A Windows path lies on the prefix's drives.
    const QString windowsPath = QStringLiteral("Z:\\nt\\NetTransport.exe");
    ASSERT_TRUE(starter.startManager(gbk::encode(windowsPath)));
    EXPECT_EQ(shell.started.back(), folder.filePath("root/nt/netTRANSPORT.EXE"));
}

TEST_F(StarterTest, ProgramThatIsNotExecutableGoesToWineWhenInstalled) {
    writeFile(folder.filePath("root/fg/flashget.exe"), "MZ");
    EXPECT_FALSE(starter.startManager(gbk::encode(folder.filePath("root/fg/flashget.exe"))));
    EXPECT_FALSE(starter.startManager("C:\\FlashGet\\flashget.exe"));
    EXPECT_TRUE(shell.started.empty());

    writeFile(folder.filePath("bin/wine"), "#!/bin/sh\n", true);
    ASSERT_TRUE(starter.startManager(gbk::encode(folder.filePath("root/fg/flashget.exe"))));
    EXPECT_EQ(shell.started.back(), folder.filePath("bin/wine"));
    EXPECT_EQ(shell.arguments.back(), QStringList({folder.filePath("root/fg/flashget.exe")}));
    // A drive the prefix does not have: wine is given the Windows path itself.
    ASSERT_TRUE(starter.startManager("C:\\FlashGet\\flashget.exe"));
    EXPECT_EQ(shell.arguments.back(), QStringList({QStringLiteral("C:\\FlashGet\\flashget.exe")}));
}

struct CommandCase {
    const char* name;
    const char* commandLine;
    const char* program;  // nullptr: nothing started
    QStringList arguments;
};

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, SplitsWithoutAShell) {
    RecordingShell shell;
    ProgramStarter starter(shell, {});
    const bool started =
        starter.startCommandLine(gbk::fromUtf8(GetParam().commandLine), "http://h/a b.mp3");
    ASSERT_EQ(started, GetParam().program != nullptr);
    if (started) {
        EXPECT_EQ(shell.started.back(), QString::fromUtf8(GetParam().program));
        EXPECT_EQ(shell.arguments.back(), GetParam().arguments);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(CommandCase{"Empty", "", nullptr, {}},
                      CommandCase{"Blanks", "   ", nullptr, {}},
                      CommandCase{"ProgramAlone", "/usr/bin/uget-gtk", "/usr/bin/uget-gtk", {}},
                      CommandCase{"AddressArgument", "aria2c %u", "aria2c", {"http://h/a b.mp3"}},
                      CommandCase{"QuotedProgram",
                                  "\"/opt/下载 工具/dl\" -x \"a b\" %u;rm",
                                  "/opt/下载 工具/dl",
                                  {"-x", "a b", "%u;rm"}}),
    [](const auto& row) { return row.param.name; });

class ManagerHandoffTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    }
    RecordingShell shell;
    ScriptedDialogs dialogs;
    ProgramStarter starter{shell, folder.filePath("wine")};
    DesktopWindows windows;
    ManagerHandoff handoff{registry, starter, windows, dialogs};
};

TEST_F(ManagerHandoffTest, NoFolderInTheRegistryGivesTheErrorBoxAndLeavesTheClipboard) {
    struct Case {
        const char* name;
        const DownloadManager& manager;
        std::string key;
        std::string value;
        QString message;
    };
    const QString ntMissing = QStringLiteral("未在注册表中找到影音传送带安装信息！可能未安装！");
    for (const Case& c :
         {Case{"ValueWithoutBackslash", DownloadManager::NetTransport(),
               kMenuExt + gbk::fromUtf8("使用网络传送带下载"), "NetTransport.exe", ntMissing},
          Case{"FirstExistingKeyWithoutValue", DownloadManager::FlashGet(), "", "",
               QStringLiteral("未在注册表中找到Flashget安装信息！可能未安装！")}}) {
        if (!c.key.empty()) {
            registry.createKey(c.key, c.value);
        }
        dialogs.messages.clear();
        EXPECT_FALSE(handoff.handOff(c.manager, "http://h/a.mp3")) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.message) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, Dialogs::Kind::Error) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched")) << c.name;
        EXPECT_TRUE(shell.started.empty()) << c.name;
    }
}

TEST_F(ManagerHandoffTest, FoundManagerGetsTheAddressAndIsStarted) {
    writeFile(folder.filePath("nt/NetTransport.exe"), "#!/bin/sh\n", true);
    registry.createKey(kMenuExt + gbk::fromUtf8("使用网络传送带下载"),
                       gbk::encode(folder.filePath("nt")) + "/");
    EXPECT_TRUE(handoff.handOff(DownloadManager::NetTransport(), gbk::fromUtf8("http://h/歌.mp3")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://h/歌.mp3"));
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0], folder.filePath("nt/NetTransport.exe"));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ManagerHandoffTest, SettingsPageCreatesAKeyOnlyWhenNoneOfItsKeysExists) {
    // NetTransport: the Wine registry holds one of its keys already.
    handoff.rememberFolder(DownloadManager::NetTransport(), "/opt/nt/");
    EXPECT_FALSE(registry.keyExists(kMenuExt + gbk::fromUtf8("使用影音传送带下载")));
    // FlashGet: only its first key counts; Wine's has no value but exists.
    handoff.rememberFolder(DownloadManager::FlashGet(), "/opt/fg/");
    EXPECT_FALSE(registry.defaultValue(kMenuExt + gbk::fromUtf8("使用网际快车下载")));

    QFile::remove(folder.filePath("wine/user.reg"));
    handoff.rememberFolder(DownloadManager::NetTransport(), "/opt/nt/");
    EXPECT_EQ(registry.defaultValue(kMenuExt + gbk::fromUtf8("使用影音传送带下载")), "/opt/nt/");
    handoff.rememberFolder(DownloadManager::NetTransport(), "/elsewhere/");
    EXPECT_EQ(registry.defaultValue(kMenuExt + gbk::fromUtf8("使用影音传送带下载")), "/opt/nt/");
    handoff.rememberFolder(DownloadManager::FlashGet(), "/opt/fg/");
    EXPECT_EQ(registry.defaultValue(kMenuExt + gbk::fromUtf8("使用网际快车下载")), "/opt/fg/");
}

// Kestrum answers, then is gone before the trigger: the hand-off ends without the error box
// that a Kestrum never found gives, and the request is on the clipboard.
TEST(KestrumSenderTest, AKestrumThatTakesNoTriggerEndsTheHandOffSilently) {
    QTemporaryDir folder;
    QLocalServer kestrum;
    ASSERT_TRUE(kestrum.listen(folder.filePath("kestrum.sock")));
    QObject::connect(&kestrum, &QLocalServer::newConnection, [&] { kestrum.close(); });
    bool started = false;
    KestrumSender sender({folder.path(), {}}, [&] { started = true; });

    EXPECT_EQ(sender.handOff("GET /a.mp3 HTTP/1.1\r\n\r\n"), QString());
    EXPECT_FALSE(kestrum.isListening());
    EXPECT_FALSE(started);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("GET /a.mp3 HTTP/1.1\r\n\r\n"));
}

// The trigger goes only to a program of this user, listening in a folder of this user's that
// no one else may write to; otherwise the user is told why, and neither a Kestrum is started
// nor anything sent. Rows with another user need root.
TEST(KestrumSenderTest, OnlyAKestrumOfThisUserInAPrivateFolderGetsTheTrigger) {
    enum class Where { RuntimeFolder, SharedFolderOfAnotherUser, SharedFolderWritableByAll };
    struct Case {
        const char* name;
        Where where;
        bool listenerOfAnotherUser;
        const char* told;  // nullptr: the trigger goes out and nothing is said
    };
    const Case cases[] = {
        {"this user's Kestrum in the runtime folder", Where::RuntimeFolder, false, nullptr},
        {"socket folder of another user", Where::SharedFolderOfAnotherUser, false,
         "属于另一个用户（uid 65534），不能使用"},
        {"socket folder writable by everyone", Where::SharedFolderWritableByAll, false,
         "可被其他用户写入，不能使用"},
        {"listener of another user", Where::RuntimeFolder, true,
         "上应答的程序属于另一个用户（uid 65534），请求没有交给它"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        userruntime::Bases bases{base.path(), {}};
        QString folder = base.path();
        if (c.where != Where::RuntimeFolder) {
            bases = {{}, base.path()};
            folder = base.filePath(QStringLiteral("kestrum-%1").arg(::getuid()));
            const QByteArray name = QFile::encodeName(folder);
            ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
            if (c.where == Where::SharedFolderOfAnotherUser) {
                ASSERT_EQ(::chown(name.constData(), ForeignListener::kUser, ForeignListener::kUser),
                          0);
            } else {
                ASSERT_EQ(::chmod(name.constData(), 0777), 0);
            }
        }
        const QString socketPath = QDir(folder).filePath(QStringLiteral("kestrum.sock"));

        // Whoever listens keeps every byte it is sent.
        QByteArray received;
        int connections = 0;
        QLocalServer own;
        std::unique_ptr<ForeignListener> stranger;
        if (c.listenerOfAnotherUser) {
            stranger = std::make_unique<ForeignListener>(socketPath.toStdString());
            ASSERT_TRUE(stranger->listening());
        } else {
            ASSERT_TRUE(own.listen(socketPath));
            QObject::connect(&own, &QLocalServer::newConnection, [&] {
                ++connections;
                QLocalSocket* peer = own.nextPendingConnection();
                QObject::connect(peer, &QLocalSocket::readyRead,
                                 [&received, peer] { received += peer->readAll(); });
            });
        }
        bool started = false;
        KestrumSender sender(bases, [&] { started = true; });

        const QString told = sender.handOff("GET /b.mp3 HTTP/1.1\r\n\r\n");

        EXPECT_FALSE(started);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QStringLiteral("GET /b.mp3 HTTP/1.1\r\n\r\n"));
        if (c.told == nullptr) {
            EXPECT_EQ(told, QString());
            QTRY_COMPARE(received, QByteArray("quarvelintosky\n"));
            continue;
        }
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_TRUE(told.contains(
            QStringLiteral("“%1”").arg(c.listenerOfAnotherUser ? socketPath : folder)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("请求已放在剪贴板上"))) << told.toStdString();
        if (stranger != nullptr) {
            EXPECT_EQ(stranger->received(), "");
        } else {
            EXPECT_FALSE(own.waitForNewConnection(0)) << "the sender reached the listener";
            EXPECT_EQ(connections, 0);
        }
    }
}

}  // namespace
