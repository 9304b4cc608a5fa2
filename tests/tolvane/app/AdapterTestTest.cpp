// The adapter test's rules, with the ticks of tmr1 driven by hand: frames are counted by the
// real packet handler, capture runs and page loads are recorded instead of made.
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"
#include "support/FrameBuilder.h"
#include "support/ScriptedDialogs.h"
#include "tolvane/app/AdapterChoice.h"
#include "tolvane/app/AdapterTest.h"
#include "tolvane/harvest/CaptureCore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QTemporaryDir>
#include <fstream>

namespace {

using Status = AdapterChoice::Status;

class AdapterTestTest : public ::testing::Test {
  protected:
    AdapterTestTest() {
        std::ofstream(path()) << "[system]\r\nAdaptorName=stored0\r\n";
        adapters.list(pcap);  // reads the stored name; the unbound library lists nothing
        QObject::connect(&test, &AdapterTest::startCapture, [this] { runs.push_back("start"); });
        QObject::connect(&test, &AdapterTest::stopCapture, [this] { runs.push_back("stop"); });
        QObject::connect(&test, &AdapterTest::browse,
                         [this](const std::string& address) { pages.push_back(address); });
    }

    std::string path() const {
        return folder.filePath(QString::fromStdString(settingkeys::kFileName)).toStdString();
    }
    std::string stored() const {
        return settings.readString(settingkeys::kSystem, settingkeys::kAdaptorName, "<absent>");
    }

    void useAdapters(int count) {
        std::vector<Adapter> listed;
        for (int i = 0; i < count; ++i) {
            listed.push_back({"eth" + std::to_string(i), "adapter " + std::to_string(i)});
        }
        adapters.assign(std::move(listed));
    }

    // One second of the trial: frames arrive, then tmr1 ticks.
    void second(int frames) {
        for (int i = 0; i < frames; ++i) {
            core.handler.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()));
        }
        test.tmr1Timer();
    }
    // Ticks until the trial of row ends (at most a trial's length and one more).
    void quietTrial(int row) {
        for (int tick = 0; tick <= AdapterTest::kTicksPerTrial && test.TestRow == row &&
                           adapters.status(row) == Status::Testing;
             ++tick) {
            second(0);
        }
    }
    std::vector<Status> statuses() const {
        std::vector<Status> all;
        for (int i = 0; i < adapters.count(); ++i) {
            all.push_back(adapters.status(i));
        }
        return all;
    }
    size_t questions() const {
        return std::count_if(dialogs.messages.begin(), dialogs.messages.end(),
                             [](const auto& m) { return m.buttons == Dialogs::Buttons::OkCancel; });
    }

    QTemporaryDir folder;
    ProfileFile settings{path()};
    PcapNet pcap;
    CaptureCore core{pcap};
    ScriptedDialogs dialogs;
    AdapterChoice adapters{settings};
    std::vector<std::string> asked;
    std::function<void(bool)> pendingResolution;
    bool deferResolution = false;
    AdapterTest test{adapters, core.handler, dialogs,
                     [this](const std::string& host, QObject*, std::function<void(bool)> done) {
                         asked.push_back(host);
                         if (deferResolution) {
                             pendingResolution = std::move(done);
                         } else {
                             done(host != "nowhere.example" && host.find(':') == std::string::npos);
                         }
                     }};
    std::vector<std::string> runs;
    std::vector<std::string> pages;
    const std::vector<uint8_t> frame = buildFrame(FrameLayout{.payload = "x"});
};

TEST_F(AdapterTestTest, SiteHostIsTheTextBetweenSchemeAndPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.example.com", "www.example.com"},
        {"  http://www.example.com/index.html \t", "www.example.com"},
        {"site.example:8080/page", "site.example:8080"},
        {"rtsp://a.example/x://y", "a.example"},
        {"", ""},
    };
    for (auto [site, host] : cases) {
        EXPECT_EQ(AdapterTest::siteHost(site), host) << site;
    }
}

TEST_F(AdapterTestTest, TrialIsJudgedByMoreThanTenFramesBeforeTheEleventhTick) {
    struct Case {
        const char* name;
        std::vector<int> framesPerSecond;
        int verdictTick;
        Status verdict;
    };
    const Case cases[] = {
        {"eleven frames in the first second", {11}, 1, Status::Usable},
        {"ten frames are not enough", {10}, 11, Status::Unusable},
        {"frames add up over the seconds", {3, 3, 3, 2}, 4, Status::Usable},
        {"traffic from the tenth second", {0, 0, 0, 0, 0, 0, 0, 0, 0, 11}, 10, Status::Usable},
        {"traffic in the eleventh second still counts",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11},
         11,
         Status::Usable},
        {"no traffic", {}, 11, Status::Unusable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useAdapters(1);
        dialogs = {};
        test.btn6Click("site.example");
        ASSERT_TRUE(test.running());
        int tick = 0;
        while (adapters.status(0) == Status::Testing && tick <= AdapterTest::kTicksPerTrial) {
            second(tick < static_cast<int>(c.framesPerSecond.size()) ? c.framesPerSecond[tick] : 0);
            ++tick;
        }
        EXPECT_EQ(tick, c.verdictTick);
        EXPECT_EQ(test.TestTicks, c.verdictTick);
        EXPECT_EQ(adapters.status(0), c.verdict);
        EXPECT_FALSE(core.handler.Testing);
        EXPECT_FALSE(test.tmr1.isActive());
        EXPECT_FALSE(test.running());
        EXPECT_EQ(questions(), c.verdict == Status::Usable ? 1u : 0u);
    }
}

TEST_F(AdapterTestTest, OkTakesTheUsableAdapterAndTriesNoMore) {
    useAdapters(3);
    test.btn6Click("http://site.example/page.html");
    EXPECT_EQ(asked, std::vector<std::string>{"site.example"});
    EXPECT_EQ(adapters.SelectedAdapter(), "eth0");  // followed, not stored
    EXPECT_EQ(stored(), "stored0");
    quietTrial(0);
    EXPECT_EQ(adapters.SelectedAdapter(), "eth1");
    second(11);

    EXPECT_EQ(statuses(), (std::vector<Status>{Status::Unusable, Status::Usable, Status::None}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("当前网络适配器可用，是否它作为缺省适配器！"));
    EXPECT_EQ(dialogs.messages[0].kind, Dialogs::Kind::Information);
    EXPECT_EQ(stored(), "eth1");
    EXPECT_EQ(adapters.SelectedAdapter(), "eth1");
    EXPECT_FALSE(test.running());
    EXPECT_EQ(runs, (std::vector<std::string>{"start", "stop", "start", "stop"}));
    // Each trial empties the browser, then loads the whole site text.
    const std::string site = "http://site.example/page.html";
    EXPECT_EQ(pages, (std::vector<std::string>{"about:blank", site, "about:blank", site}));
}

TEST_F(AdapterTestTest, CancelGoesOnAndTheEndTakesTheFirstUsableWithoutAsking) {
    useAdapters(4);
    std::vector<int> selections;
    QObject::connect(&adapters, &AdapterChoice::selected,
                     [&](int index) { selections.push_back(index); });
    dialogs.answers = {Dialogs::Answer::Cancel, Dialogs::Answer::Cancel};
    test.btn6Click("site.example");
    quietTrial(0);
    second(11);  // eth1: usable, Cancel
    second(20);  // eth2: usable, Cancel
    quietTrial(3);

    EXPECT_EQ(statuses(), (std::vector<Status>{Status::Unusable, Status::Usable, Status::Usable,
                                               Status::Unusable}));
    EXPECT_EQ(questions(), 2u);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(selections, std::vector<int>{1});
    EXPECT_EQ(stored(), "eth1");
    EXPECT_FALSE(test.running());
}

TEST_F(AdapterTestTest, NothingUsableSaysSoAndStoresNothing) {
    useAdapters(2);
    test.btn6Click("site.example");
    quietTrial(0);
    quietTrial(1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(
        dialogs.messages[0].text,
        QStringLiteral(
            "未发现可用的网络适配器！\r\n请检查你网络连接 或 换一个测试网站，然后再重新测试！"));
    EXPECT_EQ(adapters.SelectedAdapter(), "eth1");  // the last one tried
    EXPECT_EQ(stored(), "stored0");
}

TEST_F(AdapterTestTest, EmptyTableEndsAtOnce) {
    useAdapters(0);
    test.btn6Click("site.example");
    EXPECT_FALSE(test.running());
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("未发现可用的网络适配器！")));
}

TEST_F(AdapterTestTest, SiteThatDoesNotResolveStartsNoTrial) {
    useAdapters(2);
    for (const char* site : {"nowhere.example", "site.example:80"}) {
        dialogs = {};
        test.btn6Click(site);
        EXPECT_FALSE(test.running()) << site;
        EXPECT_TRUE(runs.empty()) << site;
        ASSERT_EQ(dialogs.messages.size(), 1u) << site;
        EXPECT_EQ(dialogs.messages[0].text,
                  QStringLiteral("当前网址经测试不能连接！请换一个网址测试。"));
        EXPECT_EQ(adapters.status(0), Status::None);
    }
}

TEST_F(AdapterTestTest, CancelEndsTheTrialAtOnceAndALaterTestStartsAfresh) {
    useAdapters(2);
    test.btn6Click("site.example");
    second(0);
    second(0);
    test.btn6Click("site.example");  // "取消"
    EXPECT_FALSE(test.running());
    EXPECT_FALSE(test.tmr1.isActive());
    EXPECT_EQ(test.tmr1.interval(), 1000);
    EXPECT_FALSE(core.handler.Testing);
    EXPECT_EQ(runs, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(adapters.status(0), Status::Testing);  // left as it was

    test.btn6Click("site.example");
    EXPECT_TRUE(test.running());
    EXPECT_EQ(test.TestRow, 0);
    EXPECT_EQ(test.TestTicks, 0);
    EXPECT_TRUE(test.tmr1.isActive());
    second(11);
    EXPECT_EQ(adapters.status(0), Status::Usable);
}

TEST_F(AdapterTestTest, EndWhileTheSiteResolvesDropsTheStartAndASecondPressIsNoSecondStart) {
    useAdapters(1);
    deferResolution = true;
    test.btn6Click("site.example");
    test.btn6Click("site.example");
    EXPECT_EQ(asked.size(), 1u);
    test.end();  // the window closed
    pendingResolution(true);
    EXPECT_FALSE(test.running());
    EXPECT_TRUE(runs.empty());

    test.btn6Click("site.example");
    pendingResolution(true);
    EXPECT_TRUE(test.running());
}

TEST_F(AdapterTestTest, RefusedStoreIsShownAndTheTestIsOverAllTheSame) {
    useAdapters(1);
    ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
    test.btn6Click("site.example");
    second(11);
    EXPECT_FALSE(test.running());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0],
              QStringLiteral("Unable to write to ") + QString::fromStdString(path()));
    EXPECT_EQ(adapters.SelectedAdapter(), "eth0");
    ::chmod(path().c_str(), 0644);
}

}  // namespace
