// The adapter test end to end: the real windows offscreen with scripted dialogs, real capture
// runs on veth adapters of the test's own network, the hidden browser loading a real page.
// Trials run on the real one-second timer, so a quiet adapter takes about eleven seconds.
#include "AdapterLab.h"
#include "AppFixture.h"
#include "common/SettingKeys.h"
#include "support/NetnsLab.h"
#include "tolvane/app/AdapterChoice.h"
#include "tolvane/app/AdapterTest.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"
#include "tolvane/app/WebView.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Made before main() starts any thread, so every thread of the test shares its namespaces.
AdapterLab lab;

const QString kIdle = QStringLiteral("测试所有网络适配器");
const QString kQuestion = QStringLiteral("当前网络适配器可用，是否它作为缺省适配器！");

class AdapterTestLiveTest : public AppFixture {
  protected:
    void SetUp() override { REQUIRE_LAB(lab.problem()); }

    void start(const std::set<int>& adapters, const std::string& settingLines) {
        lab.useAdapters(adapters);
        writeSettings(("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\n" + settingLines).c_str());
        ASSERT_TRUE(startTolvane());
    }

    QTreeWidget* table() { return settingsWindow().lv2; }
    QStringList devices() {
        QStringList names;
        for (int i = 0; i < table()->topLevelItemCount(); ++i) {
            names << table()->topLevelItem(i)->text(1);
        }
        return names;
    }
    int row(const char* device) {
        return static_cast<int>(devices().indexOf(QLatin1String(device)));
    }
    QString status(const char* device) { return table()->topLevelItem(row(device))->text(2); }
    QString caption() { return settingsWindow().btn6->text(); }
    static bool served(const std::string& request) {
        const std::vector<std::string> requests = lab.requests();
        return std::find(requests.begin(), requests.end(), request) != requests.end();
    }
    size_t questions() const {
        return std::count_if(dialogs_.messages.begin(), dialogs_.messages.end(),
                             [](const auto& shown) { return shown.text == kQuestion; });
    }
    // Exactly one row and one menu item are checked: the adapter's.
    void expectOnlyChecked(const char* device) {
        for (int i = 0; i < table()->topLevelItemCount(); ++i) {
            const bool selected = i == row(device);
            EXPECT_EQ(table()->topLevelItem(i)->checkState(0) == Qt::Checked, selected) << i;
            EXPECT_EQ(main().adapterItem(i)->isChecked(), selected) << i;
        }
    }
    void expectNoTestRunning() {
        EXPECT_EQ(caption(), kIdle);
        EXPECT_FALSE(main().adapterTest().tmr1.isActive());
        EXPECT_EQ(main().adapterTest().tmr1.interval(), 1000);
        EXPECT_FALSE(main().core().handler.Testing);
        EXPECT_TRUE(main().btn3->isEnabled());  // no capture run left going
        EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("停止嗅探"));
    }
};

TEST_F(AdapterTestLiveTest, OkStoresTheUsableSecondAdapterAfterTheQuietFirst) {
    start({1, 2, 3}, "AdaptorName=at2\ntestSite=10.211.2.2\n");
    ASSERT_TRUE(dialogs_.messages.empty());
    ASSERT_EQ(devices().mid(0, 3), (QStringList{"at1", "at2", "at3"}))
        << devices().join(',').toStdString();
    EXPECT_TRUE(devices().contains(QStringLiteral("lo")));
    EXPECT_FALSE(devices().contains(QStringLiteral("any")));
    EXPECT_EQ(main().adapterCount(), table()->topLevelItemCount());

    // Capture runs on at2, where the site's traffic goes, when the test starts; the stored
    // choice is loopback by then.
    main().btn3->click();
    ASSERT_FALSE(main().btn3->isEnabled());
    main().adapterItem(row("lo"))->trigger();
    ASSERT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("lo"));

    int ticksAtVerdict = -1;
    QObject::connect(&main().adapters(), &AdapterChoice::statusChanged,
                     [&](int index, AdapterChoice::Status judged) {
                         if (index == 0 && judged == AdapterChoice::Status::Unusable) {
                             ticksAtVerdict = main().adapterTest().TestTicks;
                         }
                     });
    main().N51->trigger();
    EXPECT_TRUE(settingsWindow().isVisible());
    EXPECT_EQ(settingsWindow().pgc1->currentIndex(), 1);
    QTRY_COMPARE(caption(), QStringLiteral("取消"));  // once the site's host has resolved
    EXPECT_EQ(status("at1"), QStringLiteral("正在测试"));
    EXPECT_EQ(main().selectedAdapter(), "at1");

    // The run on at2 ended with the first trial: at1 itself carries nothing.
    QTRY_COMPARE_WITH_TIMEOUT(status("at1"), QStringLiteral("不可用"), 20000);
    EXPECT_EQ(ticksAtVerdict, 11);
    QTRY_COMPARE_WITH_TIMEOUT(questions(), size_t{1}, 15000);
    EXPECT_EQ(status("at2"), QStringLiteral("可用"));
    EXPECT_EQ(status("at3"), QString());  // never tried
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("at2"));
    EXPECT_EQ(main().selectedAdapter(), "at2");
    expectOnlyChecked("at2");
    expectNoTestRunning();
    EXPECT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_TRUE(served("GET / HTTP/1.1 | 10.211.2.2"));
}

TEST_F(AdapterTestLiveTest, FirstRunTestsByNameAndAfterCancelTheEndStoresTheUsableOne) {
    start({2}, "testSite=http://site.adaptertest/index.html\n");
    ASSERT_EQ(devices(), (QStringList{"at2", "lo"}));
    ASSERT_EQ(dialogs_.messages.size(), 1u);  // first run
    dialogs_.answers = {Dialogs::Answer::Cancel};

    // One second later the test starts by itself; loopback is judged after eleven ticks.
    QTRY_VERIFY_WITH_TIMEOUT(settingsWindow().isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(status("lo"), QStringLiteral("不可用"), 30000);
    EXPECT_EQ(status("at2"), QStringLiteral("可用"));
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(dialogs_.messages.size(), 2u);  // no further question, no "nothing found"
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("at2"));
    EXPECT_EQ(main().selectedAdapter(), "at2");
    expectOnlyChecked("at2");
    expectNoTestRunning();
    // The browser loaded the whole text; only its host was resolved.
    EXPECT_TRUE(served("GET /index.html HTTP/1.1 | site.adaptertest"));
}

TEST_F(AdapterTestLiveTest, CancelStopsTheTrialAtOnceAndALaterTestRuns) {
    start({2}, "AdaptorName=lo\ntestSite=10.211.2.2\n");
    main().N51->trigger();
    QTRY_COMPARE(caption(), QStringLiteral("取消"));
    ASSERT_FALSE(main().btn3->isEnabled());

    settingsWindow().btn6->click();
    expectNoTestRunning();
    EXPECT_EQ(status("at2"), QStringLiteral("正在测试"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("lo"));

    settingsWindow().btn6->click();
    QTRY_COMPARE(caption(), QStringLiteral("取消"));
    EXPECT_TRUE(main().adapterTest().tmr1.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(questions(), size_t{1}, 15000);
    EXPECT_EQ(status("at2"), QStringLiteral("可用"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName), QStringLiteral("at2"));
    expectNoTestRunning();
}

TEST_F(AdapterTestLiveTest, ClosingTheWindowEndsTheTestAndReopenedItTestsAtTheSamePace) {
    start({2}, "AdaptorName=lo\ntestSite=10.211.2.2\n");
    main().N51->trigger();
    QTRY_COMPARE(caption(), QStringLiteral("取消"));

    settingsWindow().close();
    expectNoTestRunning();
    EXPECT_EQ(settingsWindow().TWBSTWB1->location(), QStringLiteral("about:blank"));

    main().N18Click();
    EXPECT_TRUE(settingsWindow().isVisible());
    EXPECT_EQ(caption(), kIdle);
    QElapsedTimer sinceStart;
    sinceStart.start();
    settingsWindow().btn6->click();
    QTRY_COMPARE(caption(), QStringLiteral("取消"));
    EXPECT_EQ(main().adapterTest().tmr1.interval(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(questions(), size_t{1}, 15000);
    // Judged at a tick of the one-second timer, not at once (a coarse timer may be 5% early).
    EXPECT_GE(main().adapterTest().TestTicks, 1);
    EXPECT_GE(sinceStart.elapsed(), 950);
    EXPECT_EQ(status("at2"), QStringLiteral("可用"));

    // Closing the main window, which ends the program, ends a test as well.
    settingsWindow().btn6->click();
    QTRY_COMPARE(caption(), QStringLiteral("取消"));
    main().close();
    expectNoTestRunning();
}

TEST_F(AdapterTestLiveTest, SiteThatDoesNotResolveStartsNoTrial) {
    start({2}, "AdaptorName=lo\n");
    const std::pair<const char*, const char*> cases[] = {
        {"a name the hosts file does not hold", "nosuch.adaptertest"},
        {"an address with a port", "10.211.2.2:80"},
    };
    for (auto [name, site] : cases) {
        SCOPED_TRACE(name);
        dialogs_ = {};
        settingsWindow().edtURL->setText(QString::fromLatin1(site));
        settingsWindow().btn6->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_.messages.size(), size_t{1}, 10000);
        EXPECT_EQ(dialogs_.messages[0].text,
                  QStringLiteral("当前网址经测试不能连接！请换一个网址测试。"));
        EXPECT_EQ(status("at2"), QString());
        expectNoTestRunning();
    }
}

TEST_F(AdapterTestLiveTest, AnAdapterWithIPv6OnlyIsUsableForASiteWithIPv6Only) {
    start({AdapterLab::kIpv6Adapter}, "AdaptorName=lo\n");
    ASSERT_TRUE(devices().contains(QStringLiteral("at6"))) << devices().join(',').toStdString();
    struct Case {
        const char* name;
        const char* site;
        const char* served;  // the request the site answered
    };
    const Case cases[] = {
        {"a name with an IPv6 address only", "http://site6.adaptertest/index.html",
         "GET /index.html HTTP/1.1 | site6.adaptertest"},
        {"an IPv6 address", "[fd00:6::2]", "GET / HTTP/1.1 | [fd00:6::2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_ = {};
        settingsWindow().edtURL->setText(QString::fromLatin1(c.site));
        settingsWindow().btn6->click();
        QTRY_COMPARE(caption(), QStringLiteral("取消"));  // the site resolved
        // at2, a quiet adapter here, may be tried first for eleven ticks.
        QTRY_COMPARE_WITH_TIMEOUT(questions(), size_t{1}, 30000);
        EXPECT_EQ(status("at6"), QStringLiteral("可用"));
        EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kAdaptorName),
                  QStringLiteral("at6"));
        expectNoTestRunning();
        EXPECT_TRUE(served(c.served));
    }
}

TEST_F(AdapterTestLiveTest, TheLocalAddressListFollowsTheAddressesOfTheAdapters) {
    start({AdapterLab::kIpv6Adapter}, "AdaptorName=lo\n");
    QComboBox* local = main().cbb2;
    // Filled one second after start; no capture run refreshes it afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(local->findText(QStringLiteral("fd00:6::1")) >= 0, 5000);
    ASSERT_FALSE(main().core().handler.Testing);
    ASSERT_TRUE(main().btn3->isEnabled());

    ASSERT_TRUE(NetnsLab::run("ip addr add fd00:6::99/64 dev at6 nodad"));
    QTRY_VERIFY_WITH_TIMEOUT(local->findText(QStringLiteral("fd00:6::99")) >= 0, 5000);
    EXPECT_EQ(local->currentIndex(), local->count() - 1);
    EXPECT_TRUE(main().core().localAddresses.contains("fd00:6::99"));

    ASSERT_TRUE(NetnsLab::run("ip addr del fd00:6::99/64 dev at6"));
    QTRY_VERIFY_WITH_TIMEOUT(local->findText(QStringLiteral("fd00:6::99")) < 0, 5000);
    EXPECT_FALSE(main().core().localAddresses.contains("fd00:6::99"));
}

}  // namespace
