#include "AppFixture.h"
#include "common/SettingKeys.h"

#include "common/ProfileFile.h"
#include "tolvane/app/AboutBox.h"
#include "tolvane/app/AdapterTest.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include "common/GbkCodec.h"
#include "support/TestHttpServer.h"
#include "tolvane/app/CaptureListView.h"
#include "tolvane/app/WebView.h"

#include <set>

namespace {

class StartupTest : public AppFixture {};

struct Variant {
    const char* name;
    const char* settings;
    QString caption;
    bool autoStart;
    bool chk4, chk1, chk5;
    QString titleBox;
    const char* radio;
};

TEST_F(StartupTest, WindowsFillFromTheSettingsFile) {
    const QString zirbel = QStringLiteral("Tolvane(Zirbel)");
    const QString tolvane = QStringLiteral("Tolvane");
    // Each file also holds the system lines every test needs (see below).
    const Variant variants[] = {
        {"only version", "version=4.7\n", zirbel, true, true, true, false, tolvane, "rb1"},
        {"DefaultDL 0", "DefaultDL=0\n", zirbel, true, true, true, false, tolvane, "rb1"},
        {"DefaultDL 4", "DefaultDL=4\n", zirbel, true, true, true, false, tolvane, "rb1"},
        {"DefaultDL word", "DefaultDL=two\n", zirbel, true, true, true, false, tolvane, "rb1"},
        {"DefaultDL 2", "DefaultDL=2\n", zirbel, true, true, true, false, tolvane, "rb2"},
        {"DefaultDL 0x3", "DefaultDL=0x3\n", zirbel, true, true, true, false, tolvane, "rb3"},
        {"autoRun 2", "autoRun=2\n", zirbel, true, true, true, false, tolvane, "rb1"},
        {"autoRun word", "autoRun=never\n", zirbel, true, true, true, false, tolvane, "rb1"},
        {"autoRun 0, everything set",
         "autoRun=0\nrepeatURL=1\ntitle= 我的嗅探 \n[FileType]\n未定义类型=0\n",
         QStringLiteral("我的嗅探"), false, false, false, true, QStringLiteral("我的嗅探"), "rb1"},
        {"empty title", "title=\n", QString(), true, true, true, false, QString(), "rb1"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        writeSettings(
            (std::string("[system]\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n") + v.settings)
                .c_str());
        ASSERT_TRUE(startTolvane());
        EXPECT_EQ(main().windowTitle(), v.caption);
        EXPECT_EQ(main().tmr2.isActive(), v.autoStart);
        EXPECT_EQ(main().tmr2.interval(), v.autoStart ? 3000 : 0);
        SettingsWindow& settings = settingsWindow();
        EXPECT_FALSE(settings.isVisible());
        EXPECT_EQ(settings.chk4->isChecked(), v.chk4);
        EXPECT_EQ(settings.chk1->isChecked(), v.chk1);
        EXPECT_EQ(settings.chk5->isChecked(), v.chk5);
        EXPECT_EQ(settings.edt2->text(), v.titleBox);
        EXPECT_TRUE(settings.findChild<QRadioButton*>(QString::fromLatin1(v.radio))->isChecked());
        EXPECT_TRUE(dialogs_.messages.empty());
        app_.reset();
    }
}

TEST_F(StartupTest, MainWindowIsLaidOutWithItsTimersAndPanels) {
    writeSettings("[system]\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(startTolvane());
    MainWindow& window = main();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.lbl1->text(), QStringLiteral("官方网站  127.0.0.1:9"));
    EXPECT_EQ(window.bsSkinStatusPanel5->text(), QStringLiteral("停止嗅探"));
    EXPECT_EQ(window.bsSkinStatusPanel3->text(), QStringLiteral("当前工作模式[获取URL]"));
    EXPECT_EQ(window.banner->location(), QStringLiteral("http://127.0.0.1:9/admax.htm"));
    EXPECT_TRUE(window.URL2->isChecked());
    EXPECT_FALSE(window.N34->isChecked());
    EXPECT_EQ(window.trayIcon->toolTip(), QStringLiteral("欢迎使用Tolvane！"));
    EXPECT_FALSE(window.cbb2->isVisible());

    // Each tool bar button has a 40 x 40 picture of its own.
    std::set<QByteArray> pictures;
    for (QToolButton* button : {window.btn3, window.btn4, window.btn5, window.btn11}) {
        EXPECT_TRUE(button->icon().availableSizes().contains(QSize(40, 40)))
            << button->objectName().toStdString();
        const QImage picture = button->icon().pixmap(QSize(40, 40)).toImage();
        pictures.insert(
            QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), 4u);

    struct TimerState {
        QTimer* timer;
        bool active;
        int interval;
    };
    for (const TimerState& t : {TimerState{&window.tmr1, true, 1000},
                                {&window.tmr3, true, 59000},
                                {&window.tmr4, false, 0},
                                {&window.tmr5, false, 1000},
                                {&window.tmr6, false, 500},
                                {&window.tmr7, false, 500}}) {
        EXPECT_EQ(t.timer->isActive(), t.active) << t.timer->objectName().toStdString();
        EXPECT_EQ(t.timer->interval(), t.interval) << t.timer->objectName().toStdString();
    }
    struct Entry {
        const char* name;
        QString caption;
        QKeySequence shortcut;
    };
    for (const Entry& e :
         {Entry{"N12", QStringLiteral("开始嗅探"), QKeySequence(Qt::Key_F3)},
          {"N13", QStringLiteral("停止嗅探"), QKeySequence(Qt::Key_F4)},
          {"N15", QStringLiteral("退  出"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
          {"N9", QStringLiteral("清空列表"), QKeySequence(Qt::CTRL | Qt::Key_Delete)},
          {"N49", QStringLiteral("用Kestrum下载"), QKeySequence(Qt::CTRL | Qt::Key_E)},
          {"N30", QStringLiteral("升级查询"), QKeySequence(Qt::CTRL | Qt::Key_U)},
          {"N27", QStringLiteral("查看数据包"), QKeySequence(Qt::CTRL | Qt::Key_K)}}) {
        auto* action = window.findChild<QAction*>(QString::fromLatin1(e.name));
        ASSERT_NE(action, nullptr) << e.name;
        EXPECT_EQ(action->text(), e.caption) << e.name;
        EXPECT_EQ(action->shortcut(), e.shortcut) << e.name;
    }
}

TEST_F(StartupTest, MissingSettingsFileEndsTheProgramAfterItsMessage) {
    ASSERT_FALSE(startTolvane());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, QStringLiteral("安装文件损坏，请重新安装！"));
    EXPECT_EQ(app_->settingsWindow(), nullptr);
    EXPECT_FALSE(main().isVisible());
    EXPECT_FALSE(QFile::exists(folder_.filePath(QString::fromStdString(settingkeys::kFileName))));
}

TEST_F(StartupTest, SettingsFileIsFoundWithoutRegardToCase) {
    writeSettings("[system]\ntitle=found\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(QFile::rename(folder_.filePath(QString::fromStdString(settingkeys::kFileName)),
                              folder_.filePath(QStringLiteral("SETTING.INI"))));
    ASSERT_TRUE(startTolvane());
    EXPECT_EQ(main().windowTitle(), QStringLiteral("found"));
}

TEST_F(StartupTest, FirstRunListsEveryAdapterUncheckedAndArmsTheAdapterTest) {
    // An empty test site resolves nowhere, so the test that starts asks no name server.
    writeSettings("[system]\nversion=4.7\nvendorHost=127.0.0.1:9\ntestSite=\n");
    ASSERT_TRUE(startTolvane());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Information);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("首次运行程序，或者网络适配器配置错误，程序将会测试所有网络适配器！"));
    EXPECT_TRUE(main().tmr5.isActive());
    EXPECT_EQ(main().selectedAdapter(), "???");

    QTreeWidget* table = settingsWindow().lv2;
    ASSERT_GT(table->topLevelItemCount(), 0);
    ASSERT_EQ(main().adapterCount(), table->topLevelItemCount());
    const QList<QAction*> menu = main().N1->actions();
    ASSERT_EQ(menu.size(), main().adapterCount() + 2);  // adapters, separator, adapter test
    EXPECT_EQ(menu[main().adapterCount()], main().dfgd1);
    EXPECT_EQ(menu.last(), main().N51);
    bool loopbackListed = false;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        EXPECT_EQ(table->topLevelItem(i)->checkState(0), Qt::Unchecked);
        EXPECT_FALSE(menu[i]->isChecked());
        EXPECT_EQ(menu[i]->data().toByteArray(), table->topLevelItem(i)->text(1).toUtf8());
        loopbackListed = loopbackListed || table->topLevelItem(i)->text(1) == QStringLiteral("lo");
    }
    EXPECT_TRUE(loopbackListed);

    // One second later the settings window opens on its adapter page.
    QTRY_VERIFY_WITH_TIMEOUT(settingsWindow().isVisible(), 3000);
    EXPECT_EQ(settingsWindow().pgc1->currentIndex(), 1);
    EXPECT_FALSE(main().tmr5.isActive());
    // ... and the adapter test starts on the test site.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_.messages.size(), size_t{2}, 5000);
    EXPECT_EQ(dialogs_.messages[1].text,
              QStringLiteral("当前网址经测试不能连接！请换一个网址测试。"));
}

int rowOf(QTreeWidget* table, const QString& device) {
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        if (table->topLevelItem(i)->text(1) == device) {
            return i;
        }
    }
    return -1;
}

TEST_F(StartupTest, ChoosingAnAdapterChecksItEverywhereAndStoresIt) {
    writeSettings("[system]\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(startTolvane());
    EXPECT_TRUE(dialogs_.messages.empty());
    QTreeWidget* table = settingsWindow().lv2;
    const int lo = rowOf(table, QStringLiteral("lo"));
    ASSERT_GE(lo, 0);
    EXPECT_EQ(table->topLevelItem(lo)->checkState(0), Qt::Checked);
    EXPECT_TRUE(main().adapterItem(lo)->isChecked());
    ASSERT_GE(main().adapterCount(), 2) << "needs a second adapter besides lo";
    const int other = lo == 0 ? 1 : 0;
    const QString otherName = table->topLevelItem(other)->text(1);

    // From the menu.
    main().adapterItem(other)->trigger();
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), otherName);
    EXPECT_EQ(main().selectedAdapter(), otherName.toStdString());
    for (int i = 0; i < main().adapterCount(); ++i) {
        EXPECT_EQ(main().adapterItem(i)->isChecked(), i == other);
        EXPECT_EQ(table->topLevelItem(i)->checkState(0), i == other ? Qt::Checked : Qt::Unchecked);
    }

    // From the table, by a real click on the row.
    settingsWindow().showPage(1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->topLevelItem(lo)).center());
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("lo"));
    EXPECT_TRUE(main().adapterItem(lo)->isChecked());
    EXPECT_FALSE(main().adapterItem(other)->isChecked());
    EXPECT_EQ(table->topLevelItem(other)->checkState(0), Qt::Unchecked);

    // Clicking the selected adapter again leaves it checked and writes nothing.
    QFile::remove(folder_.filePath(QString::fromStdString(settingkeys::kFileName)));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->topLevelItem(lo)).center());
    EXPECT_EQ(table->topLevelItem(lo)->checkState(0), Qt::Checked);
    EXPECT_FALSE(QFile::exists(folder_.filePath(QString::fromStdString(settingkeys::kFileName))));
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(StartupTest, WithoutACompleteLibraryTheDriverIsOfferedAndTheProgramEndsOnce) {
    struct Case {
        const char* name;
        std::string library;
        bool installerPresent;
    };
    const Case cases[] = {
        {"library lacking pcap_breakloop", std::string(FAKE_PCAP_DIR) + "/libpcap.so.0.8", false},
        {"no library, installer in the current folder", "libnosuchpcap.so", true},
    };
    const QString savedFolder = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_ = {};
        shell_ = {};
        writeSettings("[system]\nvendorHost=127.0.0.1:9\ndriverHost=127.0.0.1:8\nAdaptorName=lo\n");
        QTemporaryDir workingFolder;
        if (c.installerPresent) {
            QFile installer(workingFolder.filePath(QStringLiteral("install-libpcap.sh")));
            ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
        }
        QDir::setCurrent(workingFolder.path());
        ASSERT_TRUE(startTolvane({c.library}));
        QSignalSpy closed(&main(), &MainWindow::closed);
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Error);
        EXPECT_EQ(
            dialogs_.messages[0].text,
            QStringLiteral("未找到任何适配器！软件不能使用。\r\n\r\n请根据软件提示安装WINPCAP"));
        EXPECT_EQ(main().adapterCount(), 0);
        EXPECT_EQ(main().N1->actions().size(), 2);
        // The separator still shows in front of "网卡测试" with no adapter before it.
        main().N1->popup(QPoint(0, 0));
        EXPECT_GT(main().N1->actionGeometry(main().N1->actions().at(0)).height(), 0);
        main().N1->hide();
        EXPECT_EQ(settingsWindow().lv2->topLevelItemCount(), 0);
        EXPECT_TRUE(main().tmr4.isActive());

        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
        // Stopped with interval 0, the timer cannot close the window a second time.
        EXPECT_FALSE(main().tmr4.isActive());
        EXPECT_EQ(main().tmr4.interval(), 0);
        EXPECT_FALSE(main().isVisible());
        if (c.installerPresent) {
            ASSERT_EQ(shell_.started.size(), 1u);
            EXPECT_EQ(shell_.started[0],
                      workingFolder.filePath(QStringLiteral("install-libpcap.sh")));
            EXPECT_TRUE(shell_.opened.empty());
        } else {
            EXPECT_TRUE(shell_.started.empty());
            ASSERT_EQ(shell_.opened.size(), 1u);
            EXPECT_EQ(shell_.opened[0],
                      QUrl(QStringLiteral("http://127.0.0.1:8/install/default.htm")));
        }
        QDir::setCurrent(savedFolder);
        app_.reset();
    }
}

TEST_F(StartupTest, LibraryWithoutAdaptersListsNothingAndItsAdapterTestEndsAtOnce) {
    writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\ntestSite=127.0.0.1\n");
    ASSERT_TRUE(startTolvane({std::string(FAKE_PCAP_EMPTY_DIR) + "/libpcap.so.0.8"}));
    EXPECT_EQ(main().adapterCount(), 0);
    EXPECT_EQ(main().N1->actions().size(), 2);  // the separator and the adapter test
    EXPECT_EQ(settingsWindow().lv2->topLevelItemCount(), 0);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("首次运行程序，或者网络适配器配置错误，程序将会测试所有网络适配器！"));

    // The test one second later has no adapter to try.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_.messages.size(), size_t{2}, 5000);
    EXPECT_EQ(
        dialogs_.messages[1].text,
        QStringLiteral("未发现可用的网络适配器！\r\n请检查你网络连接 或 换一个测试网站，然后再"
                       "重新测试！"));
    EXPECT_TRUE(settingsWindow().isVisible());
    EXPECT_EQ(settingsWindow().btn6->text(), QStringLiteral("测试所有网络适配器"));
    EXPECT_TRUE(main().btn3->isEnabled());
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName),
              QStringLiteral("<absent>"));
}

TEST_F(StartupTest, AnAdapterTestArmedWhileOneRunsLeavesItRunning) {
    // The stored adapter is gone, so the first-run message arms the test; a start by hand on
    // that adapter shows its own message, which stays open while the test begins, and arms
    // the test again when it closes.
    writeSettings(
        "[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=gone0\ntestSite=127.0.0.1\n");
    ASSERT_TRUE(startTolvane({std::string(FAKE_PCAP_NOOPEN_DIR) + "/libpcap.so.0.8"}));
    ASSERT_TRUE(main().tmr5.isActive());
    const QString startMessage = QStringLiteral("网络适配器设置错误，程序将会测试所有网络适配器！");
    dialogs_.whileOpen = [&](const ScriptedDialogs::Shown& shown) {
        if (shown.text == startMessage) {
            TOLVANE_TRY_WAIT(main().adapterTest().running(), 5000);
        }
    };
    main().btn3->click();
    dialogs_.whileOpen = nullptr;
    ASSERT_TRUE(main().adapterTest().running());
    ASSERT_TRUE(main().tmr5.isActive());

    QTRY_VERIFY_WITH_TIMEOUT(!main().tmr5.isActive(), 5000);
    EXPECT_TRUE(main().adapterTest().running());
    EXPECT_EQ(settingsWindow().btn6->text(), QStringLiteral("取消"));
    EXPECT_EQ(settingsWindow().lv2->topLevelItem(0)->text(2), QStringLiteral("正在测试"));
}

TEST_F(StartupTest, FirstStartShowsOneMessageAtATimeOverTheShownMainWindow) {
    // As shipped: no adapter stored, capturing starts by itself. The first-run message stays
    // open past the moment of the automatic start.
    writeSettings("[system]\nversion=4.7\nautoRun=1\nvendorHost=127.0.0.1:9\ntestSite=\n");
    struct Seen {
        QString text;
        bool mainWindowShown;
        int open;  // messages open at once, this one included
    };
    std::vector<Seen> seen;
    int open = 0;
    dialogs_.whileOpen = [&](const ScriptedDialogs::Shown& shown) {
        ++open;
        MainWindow* window = app_->mainWindow();
        seen.push_back({shown.text, window != nullptr && window->isVisible(), open});
        if (seen.size() == 1) {
            TOLVANE_TRY_WAIT(window == nullptr || window->tmr2.interval() == 0, 6000);
        }
        --open;
    };
    ASSERT_TRUE(startTolvane());
    ASSERT_EQ(main().tmr2.interval(), 0)
        << "the automatic start was due while the message was open";

    // The test the message announced comes first (its site does not resolve), then the
    // automatic start, whose adapter is still missing.
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= 3, 8000);
    main().tmr5.stop();
    dialogs_.whileOpen = nullptr;
    const QString texts[] = {
        QStringLiteral("首次运行程序，或者网络适配器配置错误，程序将会测试所有网络适配器！"),
        QStringLiteral("当前网址经测试不能连接！请换一个网址测试。"),
        QStringLiteral("网络适配器设置错误，程序将会测试所有网络适配器！"),
    };
    for (size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].text, texts[i]);
        EXPECT_TRUE(seen[i].mainWindowShown);
        EXPECT_EQ(seen[i].open, 1);
    }
}

TEST_F(StartupTest, TheWaitingAutomaticStartDoesNotOutliveTheWindow) {
    // The automatic start comes due while the first-run test tries the only adapter.
    writeSettings("[system]\nautoRun=1\nvendorHost=127.0.0.1:9\ntestSite=127.0.0.1\n");
    ASSERT_TRUE(startTolvane({std::string(FAKE_PCAP_NOOPEN_DIR) + "/libpcap.so.0.8"}));
    QTRY_VERIFY_WITH_TIMEOUT(main().adapterTest().running() && main().tmr2.interval() == 0, 8000);
    const size_t shown = dialogs_.messages.size();
    main().btn11->click();
    EXPECT_FALSE(main().adapterTest().running());
    EXPECT_EQ(dialogs_.messages.size(), shown) << "a capture was started while closing";
    EXPECT_TRUE(main().btn3->isEnabled());
}

TEST_F(StartupTest, BannerPageReadsInTheCharsetItDeclares) {
    writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(startTolvane());
    const QString greeting = QStringLiteral("欢迎使用");
    const QByteArray utf8 = greeting.toUtf8();
    const QByteArray gbkText = QByteArray::fromStdString(gbk::encode(greeting));
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
    };
    const Case cases[] = {
        {"meta charset", "text/html", "<html><head><meta charset=\"utf-8\"></head><p>" + utf8},
        {"meta http-equiv", "text/html",
         "<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"></head>"
         "<p>" +
             utf8},
        {"header before meta", "text/html; charset=utf-8", "<meta charset=\"gbk\"><p>" + utf8},
        {"header gbk before meta", "text/html; charset=GBK", "<meta charset=utf-8><p>" + gbkText},
        {"no declaration", "text/html", "<p>" + gbkText},
    };
    TestHttpServer vendor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vendor.answer("/admax.htm",
                      TestHttpServer::Answer{.body = c.body, .contentType = c.contentType});
        QSignalSpy loaded(main().banner, &WebView::loadFinished);
        main().banner->navigate(QStringLiteral("http://%1/admax.htm").arg(vendor.hostAndPort()));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(0).toBool(), 10000);
        EXPECT_EQ(main().banner->toPlainText().trimmed(), greeting);
    }
}

// The width a list's cell needs to show a text whole, as the list's style draws it.
int cellWidth(const QAbstractItemView& list, const QString& text) {
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.fontMetrics = QFontMetrics(list.font());
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    return list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list).width();
}

// A column's width in a list of either kind the windows use.
int columnWidth(const QAbstractItemView& list, int column) {
    if (const auto* table = qobject_cast<const QTableView*>(&list)) {
        return table->columnWidth(column);
    }
    return qobject_cast<const QTreeView*>(&list)->columnWidth(column);
}

TEST_F(StartupTest, ListColumnsShowTheirTextsWholeInTheFontInUse) {
    const QStringList directions = {QStringLiteral("数据包方向"), QStringLiteral("本机→→网络"),
                                    QStringLiteral("网络→→本机")};
    // The lists ask for Arial; a desktop gives what it has in its place.
    const char* const desktopFonts[] = {nullptr, "WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"};
    for (const char* desktopFont : desktopFonts) {
        SCOPED_TRACE(desktopFont != nullptr ? desktopFont : "the machine's own");
        QFont::removeSubstitutions(QStringLiteral("Arial"));
        if (desktopFont != nullptr) {
            QFont::insertSubstitution(QStringLiteral("Arial"), QString::fromUtf8(desktopFont));
        }
        writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
        ASSERT_TRUE(startTolvane());
        settingsWindow().showPage(1);
        struct Case {
            const char* name;
            QAbstractItemView* list;
            int column;
            int partWidth;  // 0: the last column, which takes the rest
            QStringList texts;
        };
        const Case cases[] = {
            {"types and protocols",
             main().LV1,
             0,
             80,
             {QStringLiteral("文件类型"), QStringLiteral("协议"), QStringLiteral("视音频文件"),
              QStringLiteral("自定义类型"), QStringLiteral("ISO IP"),
              QStringLiteral("其他:   255")}},
            {"directions", main().LV1, 1, 88, directions},
            {"addresses",
             main().LV1,
             2,
             480,
             {QString(61, QLatin1Char(' ')) + QStringLiteral("地    址  [所有类型文件]")}},
            {"category view's directions", main().lv2, 0, 100, directions},
            {"adapter descriptions",
             settingsWindow().lv2,
             0,
             180,
             {QStringLiteral("网络适配名称")}},
            {"adapter devices", settingsWindow().lv2, 1, 100, {QStringLiteral("接口")}},
            {"adapter test results",
             settingsWindow().lv2,
             2,
             0,
             {QStringLiteral("状态"), QStringLiteral("正在测试"), QStringLiteral("不可用")}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const int width = columnWidth(*c.list, c.column);
            EXPECT_GE(width, c.partWidth);
            for (const QString& text : c.texts) {
                EXPECT_GE(width, cellWidth(*c.list, text)) << text.toStdString();
            }
        }
        app_.reset();
    }
    QFont::removeSubstitutions(QStringLiteral("Arial"));
}

TEST_F(StartupTest, AboutBoxReadsTheVersionAfreshAndExistsOnce) {
    writeSettings("[system]\nversion=4.7\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(startTolvane());
    main().N32Click();
    QPointer<AboutBox> first = main().aboutBox();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Version->text(), QStringLiteral("版本： 4.7"));
    main().N32Click();
    EXPECT_EQ(main().aboutBox(), first.data());
    EXPECT_EQ(main().findChildren<AboutBox*>().size(), 1);

    ProfileFile(settingsPath())
        .writeString(settingkeys::kSystem, settingkeys::kUpdaterVersion,
                     "4.8");  // as the updater writes it
    first->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    QTRY_VERIFY(first.isNull());
    main().N32Click();
    EXPECT_EQ(main().aboutBox()->Version->text(), QStringLiteral("版本： 4.8"));
}

TEST_F(StartupTest, MainWindowAndAboutBoxOpenCentredOnTheScreen) {
    writeSettings("[system]\nversion=4.7\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(startTolvane());
    const QRect area = main().screen()->availableGeometry();
    // Up to the frame's width, which is not known before the window is first shown.
    constexpr int kFrame = 10;
    auto offCentre = [&](const QWidget& window) {
        return (window.frameGeometry().center() - area.center()).manhattanLength();
    };
    EXPECT_LE(offCentre(main()), kFrame);

    // The About box ignores where the main window is.
    main().move(area.topLeft());
    main().N32Click();
    ASSERT_NE(main().aboutBox(), nullptr);
    EXPECT_LE(offCentre(*main().aboutBox()), kFrame);
}

TEST_F(StartupTest, AboutBoxWithoutVersionShowsUnknown) {
    writeSettings("[system]\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    ASSERT_TRUE(startTolvane());
    main().N32Click();
    EXPECT_EQ(main().aboutBox()->Version->text(), QStringLiteral("版本： 未知"));
}

TEST_F(StartupTest, HelpHomePageSettingsAndExit) {
    writeSettings("[system]\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
    QFile(folder_.filePath(QStringLiteral("README.HTML"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(startTolvane());

    main().findChild<QAction*>(QStringLiteral("N29"))->trigger();
    QTest::mouseClick(main().lbl1, Qt::LeftButton);
    ASSERT_EQ(shell_.opened.size(), 2u);
    EXPECT_EQ(shell_.opened[0],
              QUrl::fromLocalFile(folder_.filePath(QStringLiteral("README.HTML"))));
    EXPECT_EQ(shell_.opened[1], QUrl(QStringLiteral("http://127.0.0.1:9")));

    settingsWindow().pgc1->setCurrentIndex(3);
    main().btn5->click();
    EXPECT_TRUE(settingsWindow().isVisible());
    EXPECT_EQ(settingsWindow().pgc1->currentIndex(), 0);
    settingsWindow().btn1->click();
    EXPECT_FALSE(settingsWindow().isVisible());

    QSignalSpy closed(&main(), &MainWindow::closed);
    main().btn11->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(main().isVisible());
}

}  // namespace
