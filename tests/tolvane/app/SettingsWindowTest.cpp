#include "AppFixture.h"
#include "common/SettingKeys.h"

#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include "support/TestHttpServer.h"
#include "tolvane/app/WebView.h"

#include <sys/stat.h>
#include <QSignalSpy>

namespace {

class SettingsWindowTest : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings(
            "[system]\nversion=4.7\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n\n[FileType]\n音频文件="
            "1.mp3|\n");
        ASSERT_TRUE(startTolvane());
        settingsWindow().showPage(0);
    }

    static void leave(QWidget* box, Qt::FocusReason reason = Qt::TabFocusReason) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(box, &out);
    }
};

TEST_F(SettingsWindowTest, GeneralCheckBoxesWriteAtOnce) {
    struct Case {
        QCheckBox* box;
        std::string section;
        std::string key;
    };
    SettingsWindow& w = settingsWindow();
    for (const Case& c : {Case{w.chk4, settingkeys::kSystem, settingkeys::kAutoRun},
                          {w.chk1, settingkeys::kFileType, settingkeys::kUndefinedTypesText},
                          {w.chk5, settingkeys::kSystem, settingkeys::kRepeatUrl}}) {
        const bool before = c.box->isChecked();
        c.box->click();
        EXPECT_EQ(readSetting(c.section, c.key), QString::fromLatin1(before ? "0" : "1")) << c.key;
        c.box->click();
        EXPECT_EQ(readSetting(c.section, c.key), QString::fromLatin1(before ? "1" : "0")) << c.key;
    }
    EXPECT_EQ(readSetting(settingkeys::kFileType, "音频文件"), QStringLiteral("1.mp3|"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kVersion), QStringLiteral("4.7"));
}

TEST_F(SettingsWindowTest, LeavingTheTitleOrTestSiteBoxStoresTheTitleAndRecaptions) {
    SettingsWindow& w = settingsWindow();
    w.edt2->setText(QStringLiteral("抓 取"));
    leave(w.edt2);
    EXPECT_EQ(main().windowTitle(), QStringLiteral("抓 取"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kTitle), QStringLiteral("抓 取"));

    w.edt2->setText(QString());
    w.edtURL->setText(QStringLiteral("test.example"));
    leave(w.edtURL);
    EXPECT_EQ(main().windowTitle(), QString());
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kTitle),
              QStringLiteral(""));  // empty, not absent
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kTestSite),
              QStringLiteral("<absent>"));
}

TEST_F(SettingsWindowTest, TheTitleIsWrittenWhenTheFocusMovesWithinTheWindowOrItCloses) {
    struct Case {
        const char* name;
        Qt::FocusReason reason;
        bool written;
    };
    const Case cases[] = {
        {"tab to the next control", Qt::TabFocusReason, true},
        {"click on another control", Qt::MouseFocusReason, true},
        {"back tab", Qt::BacktabFocusReason, true},
        {"switch to another window", Qt::ActiveWindowFocusReason, false},
        {"context menu of the box", Qt::PopupFocusReason, false},
    };
    SettingsWindow& w = settingsWindow();
    for (const Case& c : cases) {
        w.edt2->setText(QString::fromUtf8(c.name));
        leave(w.edt2, c.reason);
        EXPECT_EQ(
            readSetting(settingkeys::kSystem, settingkeys::kTitle) == QString::fromUtf8(c.name),
            c.written)
            << c.name;
        EXPECT_EQ(main().windowTitle() == QString::fromUtf8(c.name), c.written) << c.name;
    }

    // A read-only file is reported only when the user leaves the box, never at a window switch.
    ASSERT_EQ(::chmod(settingsPath().c_str(), 0444), 0);
    w.edt2->setText(QStringLiteral("switched"));
    leave(w.edt2, Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(dialogs_.errors.empty());
    ::chmod(settingsPath().c_str(), 0644);

    // Closing the window with the focus in the box writes it.
    w.activateWindow();
    w.edt2->setFocus();
    QTRY_COMPARE(w.focusWidget(), w.edt2);
    w.edt2->setText(QStringLiteral("closed"));
    w.close();
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kTitle), QStringLiteral("closed"));
    EXPECT_EQ(main().windowTitle(), QStringLiteral("closed"));
}

TEST_F(SettingsWindowTest, APastedLineBreakNeverReachesTheFile) {
    SettingsWindow& w = settingsWindow();
    w.edt2->clear();
    w.edt2->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("evil\r\nautoRun=1\r\n[x"));
    QTest::keySequence(w.edt2, QKeySequence::Paste);
    leave(w.edt2);
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kTitle), QStringLiteral("evil"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAutoRun), QStringLiteral("<absent>"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kVersion), QStringLiteral("4.7"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("lo"));
}

TEST_F(SettingsWindowTest, DownloadPageStoresTheProgramChoiceAndPath) {
    SettingsWindow& w = settingsWindow();
    w.rb2->click();
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kDefaultDl), QStringLiteral("2"));
    w.rb3->click();
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kDefaultDl), QStringLiteral("3"));

    dialogs_.files.push_back(QStringLiteral("/opt/下载/getter"));
    w.bsSkinButton3->click();
    EXPECT_EQ(w.edt1->text(), QStringLiteral("/opt/下载/getter"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kDownloadPath),
              QStringLiteral("/opt/下载/getter"));

    w.bsSkinButton3->click();  // cancelled
    EXPECT_EQ(w.edt1->text(), QStringLiteral("/opt/下载/getter"));
    dialogs_.files.push_back(QStringLiteral("/opt/My Tools/dl"));
    w.bsSkinButton3->click();
    EXPECT_EQ(w.edt1->text(), QStringLiteral("\"/opt/My Tools/dl\""));
    w.edt1->setText(QStringLiteral("/usr/bin/x"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kDownloadPath),
              QStringLiteral("/usr/bin/x"));
}

TEST_F(SettingsWindowTest, ProgramChoosersOfferExecutableFilesAndAllFiles) {
    SettingsWindow& w = settingsWindow();
    const QString filter = QStringLiteral("可执行文件|") +
                           QLatin1String(Dialogs::kExecutablePattern) +
                           QStringLiteral("|所有文件|*");
    for (QPushButton* button : {w.bsSkinButton1, w.bsSkinButton2, w.bsSkinButton3}) {
        SCOPED_TRACE(button->objectName().toStdString());
        dialogs_.prompts.clear();
        dialogs_.fileFilters.clear();
        button->click();  // cancelled
        EXPECT_EQ(dialogs_.prompts, std::vector<QString>{QStringLiteral("Open file")});
        EXPECT_EQ(dialogs_.fileFilters, std::vector<QString>{filter});
    }
}

TEST_F(SettingsWindowTest, RefusedWriteIsShownAndStopsTheHandler) {
    ASSERT_EQ(::chmod(settingsPath().c_str(), 0444), 0);
    SettingsWindow& w = settingsWindow();
    w.chk5->click();
    w.edt2->setText(QStringLiteral("new"));
    leave(w.edt2);
    ASSERT_EQ(dialogs_.errors.size(), 2u);
    EXPECT_EQ(dialogs_.errors[0],
              QStringLiteral("Unable to write to ") + QString::fromStdString(settingsPath()));
    EXPECT_EQ(main().windowTitle(),
              QStringLiteral("Tolvane(Zirbel)"));  // the handler stopped before it
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kRepeatUrl),
              QStringLiteral("<absent>"));
    ::chmod(settingsPath().c_str(), 0644);
}

TEST_F(SettingsWindowTest, ClosingKeepsTheControlsAndEmptiesTheHiddenBrowser) {
    SettingsWindow& w = settingsWindow();
    w.chk5->setChecked(true);
    w.TWBSTWB1->navigate(QStringLiteral("http://127.0.0.1:9/"));
    w.btn1->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.TWBSTWB1->location(), QStringLiteral("about:blank"));
    main().N18Click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.chk5->isChecked());
    EXPECT_EQ(w.TVV1->topLevelItemCount(), 5);
    EXPECT_EQ(w.btn6->text(), QStringLiteral("测试所有网络适配器"));
}

// The hidden browser is there to make traffic on the adapter being tried: a load must not
// ride on a connection an earlier trial (through another adapter) left open, or a site that
// keeps connections alive makes only a few frames from the second trial on.
TEST_F(SettingsWindowTest, HiddenBrowserLoadsEachTrialsPageOnAConnectionOfItsOwn) {
    TestHttpServer site;
    site.answer("/", TestHttpServer::Answer{.body = "<p>site</p>", .keepAlive = true});
    WebView& browser = *settingsWindow().TWBSTWB1;
    QSignalSpy loads(&browser, &WebView::loadFinished);
    for (int trial = 1; trial <= 2; ++trial) {
        browser.navigate(QStringLiteral("about:blank"));
        browser.navigate(QStringLiteral("http://") + site.hostAndPort() + QStringLiteral("/"));
        QTRY_COMPARE_WITH_TIMEOUT(loads.size(), trial, 10000);
        EXPECT_EQ(loads.last().at(0).toBool(), true);
    }
    EXPECT_EQ(site.requestLines.size(), 2);
    EXPECT_EQ(site.connections, 2);
}

}  // namespace
