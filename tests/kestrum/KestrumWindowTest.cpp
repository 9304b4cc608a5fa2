// The window itself: automatic shutdown, the folder chooser, the first start and the layout.
#include "KestrumWindowFixture.h"
#include "common/GbkCodec.h"
#include "common/SettingKeys.h"
#include "common/gui/ColumnWidths.h"
#include "kestrum/FolderChooser.h"
#include "support/ScriptedTcpServer.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

namespace {

using namespace std::chrono_literals;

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

TEST_F(KestrumWindowTest, FolderChooserOpensAtTheFolderField) {
    // Many folders come before the download folder, so it lies far below the first rows.
    const QString base = folder.filePath(QStringLiteral("home"));
    for (int i = 0; i < 60; ++i) {
        QDir().mkpath(base + QStringLiteral("/f%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    const QString downloads = base + QStringLiteral("/下载");
    QDir().mkpath(downloads);
    struct Case {
        const char* name;
        QString field;
        QString selected;
    };
    const Case cases[] = {
        {"with the final slash", downloads + QStringLiteral("/"), downloads},
        {"without it", downloads, downloads},
        {"a folder a download will make", downloads + QStringLiteral("/新/歌/"), downloads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit field(c.field);
        FolderChooser chooser(field, dialogs, nullptr);
        QTreeView* tree = chooser.ShellTreeView1;
        // The folders on the way are read in the background; each one read moves the rows.
        QStringList read;
        QObject::connect(static_cast<QFileSystemModel*>(tree->model()),
                         &QFileSystemModel::directoryLoaded,
                         [&](const QString& path) { read << path; });
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        QTRY_COMPARE(chooser.selectedPath(), c.selected);
        const QPersistentModelIndex current = tree->currentIndex();  // rows move as they are read
        EXPECT_TRUE(tree->selectionModel()->isSelected(current));
        for (QModelIndex above = current.parent(); above.isValid(); above = above.parent()) {
            EXPECT_TRUE(tree->isExpanded(above)) << above.data().toString().toStdString();
            const QString path = static_cast<QFileSystemModel*>(tree->model())->filePath(above);
            QTRY_VERIFY(read.contains(path));
        }
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(current)));
    }
}

TEST_F(KestrumWindowTest, FolderChooserRefusesFoldersATaskCannotName) {
    struct Case {
        const char* name;
        QString folder;
        bool usable;
    };
    const Case cases[] = {
        {"Chinese name", QStringLiteral("下载"), true},
        {"a character GBK has not", QStringLiteral("下载😀"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(c.folder);
        ASSERT_TRUE(QDir().mkpath(path));
        dialogs = {};
        QLineEdit field;
        FolderChooser chooser(field, dialogs, nullptr);
        chooser.select(path);
        QTRY_COMPARE(chooser.selectedPath(), path);
        chooser.btn1Click();
        EXPECT_EQ(field.text(), c.usable ? path : QString());
        EXPECT_EQ(dialogs.messages.empty(), c.usable);
    }
}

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

// A desktop without a program to open files and folders with.
class RefusingShell : public RecordingShell {
  public:
    bool openUrl(const QUrl& url) override {
        RecordingShell::openUrl(url);
        return false;
    }
};

TEST_F(KestrumWindowTest, OpeningThatTheDesktopRefusesIsTold) {
    writeFile(file("下载.bin"), "ok");
    writeFile(
        folder.filePath(QStringLiteral("data")),
        gbk::encode(
            QStringLiteral("%1\t2\th\t80\tGET /x.bin HTTP/1.1\r\nHost: h\t").arg(file("下载.bin")))
            .c_str());
    struct Case {
        const char* name;
        void (KestrumWindow::*command)();
        QString path;
    };
    const Case cases[] = {
        {"open folder", &KestrumWindow::btn2Click, downloads() + QStringLiteral("/")},
        {"double click", &KestrumWindow::lv1DblClick, file("下载.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool opens : {true, false}) {
            RecordingShell recording;
            RefusingShell refusing;
            Shell& desktop = opens ? static_cast<Shell&>(recording) : refusing;
            ScriptedDialogs told;
            KestrumWindow kestrum(folder.path(), told, desktop);
            kestrum.FormCreate();
            kestrum.selectRow(0);
            (kestrum.*c.command)();
            const std::vector<QUrl>& opened = opens ? recording.opened : refusing.opened;
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl::fromLocalFile(c.path));
            if (opens) {
                EXPECT_TRUE(told.messages.empty());
            } else {
                ASSERT_EQ(told.messages.size(), 1u);
                EXPECT_EQ(told.messages[0].text,
                          QStringLiteral("无法打开“%1”：桌面没有可以打开它的程序。").arg(c.path));
            }
        }
    }
}

// A task whose folder is gone: the user is told that, not that the desktop has no program.
TEST_F(KestrumWindowTest, OpeningAFolderThatIsGoneIsTold) {
    const QString gone = folder.filePath(QStringLiteral("已删除/下载"));
    writeFile(folder.filePath(QStringLiteral("data")),
              gbk::encode(
                  QStringLiteral("%1/a.bin\t2\th\t80\tGET /a.bin HTTP/1.1\r\nHost: h\t").arg(gone))
                  .c_str());
    RecordingShell recording;
    ScriptedDialogs told;
    KestrumWindow kestrum(folder.path(), told, recording);
    kestrum.FormCreate();
    kestrum.selectRow(0);
    kestrum.btn2Click();
    EXPECT_TRUE(recording.opened.empty());
    ASSERT_EQ(told.messages.size(), 1u);
    EXPECT_EQ(told.messages[0].text, QStringLiteral("无法打开“%1/”：它不存在。").arg(gone));
}

TEST_F(KestrumWindowTest, DetailsPanelIsLaidOutAt114Pixels) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->mmo1->height(), 114);
}

TEST_F(KestrumWindowTest, ColumnsFitTheirTextsInTheFontInUse) {
    struct Column {
        const char* name;
        int column;
        int width;  // the list's layout
        QStringList texts;
    };
    const Column columns[] = {
        {"file name", 0, 80, {}},
        {"size", 1, 80, {QStringLiteral("未知大小"), QStringLiteral("99999999999")}},
        {"done", 2, 80, {QStringLiteral("99999999999")}},
        {"percentage", 3, 60, {QStringLiteral("100%")}},
        {"speed", 4, 60, {QStringLiteral("99999.9kb/s"), QStringLiteral("999999.9kb/s")}},
    };
    const QFont desktopFont = QApplication::font();
    for (const int pixelSize : {0, 20}) {
        SCOPED_TRACE(pixelSize);
        QFont font = desktopFont;
        if (pixelSize > 0) {
            font.setPixelSize(pixelSize);
        }
        QApplication::setFont(font);
        KestrumWindow kestrum(folder.path(), dialogs, shell);
        QApplication::setFont(desktopFont);
        for (const Column& c : columns) {
            SCOPED_TRACE(c.name);
            const int width = kestrum.lv1->columnWidth(c.column);
            EXPECT_GE(width, c.width);
            EXPECT_GE(width, kestrum.lv1->horizontalHeader()->sectionSizeHint(c.column));
            EXPECT_GE(width, columnWidthForTexts(*kestrum.lv1, c.texts));
        }
        // The URL column takes the rest of the list, however little that is.
        kestrum.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&kestrum));
        QHeaderView* header = kestrum.lv1->horizontalHeader();
        EXPECT_TRUE(header->stretchLastSection());
        EXPECT_GE(header->sectionViewportPosition(5) + header->sectionSize(5),
                  kestrum.lv1->viewport()->width());
    }
}

}  // namespace
