// Kestrum's window over HTTPS and against servers that stall, in a network namespace of the
// test's own: nginx with a certificate from an authority the test makes (on its fixed ports),
// scripted servers, and an address whose SYNs go nowhere.
#include "KestrumWindowFixture.h"
#include "TestServers.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "common/gui/ChineseDesktop.h"
#include "support/NetnsLab.h"
#include "support/WebServer.h"
#include "tolvane/harvest/KestrumSender.h"

#include <QDirIterator>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An address on the lab's link whose frames go to a hardware address no one has: its SYNs
// are dropped.
constexpr const char* kSilentAddress = "10.200.0.99";

int countOf(const char* folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), {}));
}
int threads() {
    return countOf("/proc/self/task");
}
int descriptors() {
    return countOf("/proc/self/fd");
}

class KestrumHttpsTest : public KestrumWindowTest {
  protected:
    void SetUp() override {
        REQUIRE_NETNS_LAB();
        root_ = fs::path(folder.path().toStdString()) / "web";
        fs::create_directories(root_ / "www" / "slow");
        const PemPair server = authority_.issue({"localhost", "127.0.0.1", "::1"});
        std::ofstream(root_ / "cert.pem") << server.certificate;
        std::ofstream(root_ / "key.pem") << server.key;
        authority_.writeTo((root_ / "authority.pem").string());
        ::setenv("SSL_CERT_FILE", (root_ / "authority.pem").c_str(), 1);
        blob_ = blobOf(6 << 20, 25);
        std::ofstream(root_ / "www" / "slow" / "影片.bin", std::ios::binary) << blob_;
        KestrumWindowTest::SetUp();
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    QString chineseFolder() const { return folder.filePath(QStringLiteral("下载")) + "/"; }

    // Hands request over as Tolvane does, and makes the task in the 下载 folder.
    void handOver(const std::string& request) {
        ASSERT_TRUE(window->listenForHandoff(handofflink::socketPlace({folder.path(), {}})));
        withDialog([this](NewTaskDialog& dialog) {
            dialog.edt1->setText(chineseFolder());
            dialog.btn2Click();
        });
        KestrumSender sender({folder.path(), {}}, [] {});
        ASSERT_EQ(sender.handOff(request), QString());
        QTRY_COMPARE_WITH_TIMEOUT(window->taskCount(), 1, 10000);
    }

    QByteArray saved(const char* name) const {
        return content(chineseFolder() + QString::fromUtf8(name));
    }

    void writeReadTimeout(int seconds) {
        window->close();  // which writes the file
        std::ofstream(folder.filePath(QStringLiteral("downpath.ini")).toStdString())
            << "[downpath]\r\nreadTimeout=" << seconds << "\r\n";
        open();
    }

    fs::path root_;
    TestAuthority authority_;
    std::string blob_;
};

class PausedAndResumed : public KestrumHttpsTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(PausedAndResumed, AHandedOverHttpsDownloadIsWholeAfterFivePauses) {
    const WebServer nginx(root_);
    ASSERT_TRUE(nginx.answers());
    const std::string host = GetParam();
    // The hand-off of an https row: the request in absolute form (the path as a browser sends
    // it, percent-encoded UTF-8).
    handOver("GET https://" + host + ":8444/slow/%E5%BD%B1%E7%89%87.bin HTTP/1.1\r\nHost: " + host +
             ":8444\r\nAccept: */*\r\n\r\n");
    window->selectRow(0);
    std::mt19937 random(std::random_device{}());
    std::vector<int64_t> points;
    for (int i = 0; i < 5; ++i) {
        points.push_back(std::uniform_int_distribution<int64_t>(1, blob_.size() - 1)(random));
    }
    std::sort(points.begin(), points.end());
    for (const int64_t point : points) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(waitFor(
            [&] {
                return window->record(0)->shared->done >= point || window->state(0) == kFinished;
            },
            30000));
        if (window->state(0) == kFinished) {
            break;
        }
        window->btn6Click();
        // The worker's last reports (a "downloading" sent just before the pause reached it,
        // then "paused") come to the window after its thread has ended.
        ASSERT_TRUE(waitFor(
            [&] { return !window->workerRunning(0) && window->state(0) == kPaused; }, 10000));
        window->btn5Click();
    }
    ASSERT_TRUE(waitFor([&] { return window->state(0) == kFinished; }, 60000))
        << gbk::decode(window->record(0)->Log).toStdString();
    const QByteArray got = saved("%e5%bd%b1%e7%89%87.bin");
    EXPECT_EQ(got.size(), static_cast<qsizetype>(blob_.size()))
        << gbk::decode(window->record(0)->Log).toStdString();
    EXPECT_EQ(sha256(got), sha256(QByteArray::fromStdString(blob_)));
    EXPECT_EQ(window->cell(0, 5),
              QString::fromStdString("https://" + host + ":8444/slow/%E5%BD%B1%E7%89%87.bin"));
    // The task file keeps the request as it was handed over.
    reopen();
    EXPECT_TRUE(window->record(0)->Request.starts_with("GET https://"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, PausedAndResumed, ::testing::Values("127.0.0.1", "[::1]"),
                         [](const auto& each) { return each.index == 0 ? "IPv4" : "IPv6"; });

// A file past 4 GiB, resumed over HTTPS where an earlier run left it, and again after Kestrum
// is closed in the middle of the download. Both files are sparse: a 4 GiB hole, then a tail.
TEST_F(KestrumHttpsTest, AResumeOverHttpsPastFourGibibytesSurvivesARestart) {
    constexpr uint64_t kHole = 4ULL << 30;
    const std::string tail = blobOf(4 << 20, 7);
    auto sparse = [&](const fs::path& name, size_t tailBytes) {
        fs::create_directories(name.parent_path());
        { std::ofstream out(name, std::ios::binary); }
        fs::resize_file(name, kHole);
        std::ofstream(name, std::ios::binary | std::ios::app)
            .write(tail.data(), static_cast<std::streamsize>(tailBytes));
    };
    sparse(root_ / "www" / "slow" / "huge.bin", tail.size());
    const fs::path saved = (chineseFolder() + "huge.bin").toStdString();
    sparse(saved, tail.size() / 8);
    const WebServer nginx(root_);
    ASSERT_TRUE(nginx.answers());

    dialogs.answers = {Dialogs::Answer::No};  // the file is there: resume it
    QApplication::clipboard()->setText(QStringLiteral(
        "GET https://localhost:8444/slow/huge.bin HTTP/1.1\r\nHost: localhost:8444\r\n"));
    withDialog([this](NewTaskDialog& dialog) {
        dialog.edt1->setText(chineseFolder());
        dialog.btn2Click();
    });
    window->btn3Click();
    ASSERT_EQ(window->taskCount(), 1);
    EXPECT_NE(window->record(0)->Request.find(
                  "Range: bytes=" + std::to_string(kHole + tail.size() / 8) + "-"),
              std::string::npos);
    const int64_t halfway = static_cast<int64_t>(kHole + tail.size() / 2);
    ASSERT_TRUE(waitFor([&] { return window->record(0)->shared->done >= halfway; }, 30000))
        << gbk::decode(window->record(0)->Log).toStdString();

    dialogs.answers = {Dialogs::Answer::Yes};  // close while it downloads
    reopen();
    ASSERT_EQ(window->state(0), kPaused);
    EXPECT_EQ(window->cell(0, 1), QString::number(kHole + tail.size()));
    window->selectRow(0);
    window->btn5Click();
    ASSERT_TRUE(waitFor([&] { return window->state(0) == kFinished; }, 30000))
        << gbk::decode(window->record(0)->Log).toStdString();
    EXPECT_EQ(fs::file_size(saved), kHole + tail.size());
    std::ifstream in(saved, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kHole));
    std::string written(tail.size(), '\0');
    in.read(written.data(), static_cast<std::streamsize>(written.size()));
    EXPECT_TRUE(written == tail) << "the bytes after the hole differ";
}

TEST_F(KestrumHttpsTest, ARefusedCertificateTrustedForItsTaskStaysTrustedAfterARestart) {
    const PemPair selfSigned = authority_.issue({"127.0.0.1"}, -3600, 86400, true);
    const std::string body = "body over a self-signed connection";
    ScriptServer server(
        {{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}},
        AF_INET, selfSigned);
    const QString request = QStringLiteral(
                                "GET https://127.0.0.1:%1/self.bin HTTP/1.1\r\nHost: "
                                "127.0.0.1:%1\r\n")
                                .arg(server.port());
    // Refused first: the task fails, and nothing is trusted.
    dialogs.answers = {Dialogs::Answer::No};
    newTask(request);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), size_t(1), 10000);
    const QString question = dialogs.messages[0].text;
    EXPECT_TRUE(question.contains(QStringLiteral("证书未通过验证"))) << question.toStdString();
    for (const char* part :
         {"主题：CN=127.0.0.1", "颁发者：CN=127.0.0.1", "有效期：", "SHA-256 指纹："}) {
        EXPECT_TRUE(question.contains(QString::fromUtf8(part))) << part;
    }
    EXPECT_EQ(window->state(0), kFailed);
    EXPECT_TRUE(window->record(0)->TrustedCertificate.empty());
    EXPECT_TRUE(server.requests().empty());

    // Trusted: the task starts again and downloads.
    dialogs = {};
    dialogs.answers = {Dialogs::Answer::Yes};
    window->selectRow(0);
    window->btn5Click();
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    EXPECT_EQ(content(file("self.bin")), QByteArray::fromStdString(body));
    EXPECT_EQ(dialogs.messages.size(), 1U);

    // After a restart the task trusts it still: no question.
    reopen();
    dialogs = {};
    dialogs.answers = {Dialogs::Answer::Yes};  // download the finished file again
    window->selectRow(0);
    window->btn5Click();
    EXPECT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
    ASSERT_EQ(waitForState(0, kFinished), kFinished);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("文件已经下载完毕")));
}

// Servers that stall, and an address that never answers: Pause, Start and Delete act at once,
// and a task's thread and descriptors go with it.
TEST_F(KestrumHttpsTest, StalledServersNeverTrapATask) {
    ASSERT_TRUE(NetnsLab::run(std::string("ip neigh replace ") + kSilentAddress +
                              " lladdr 02:00:00:00:00:99 dev " + NetnsLab::kLocalDevice +
                              " nud permanent"));
    const PemPair certificate = authority_.issue({"127.0.0.1"});
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    struct Case {
        const char* name;
        ScriptServer::Script script;  // none: the silent address
        bool answers;                 // a header comes before the stall
    };
    const Case cases[] = {
        {"before answering", {ScriptServer::Stall{}}, false},
        {"after the header", {head, ScriptServer::Stall{}}, true},
        {"after part of the body", {head + "part", ScriptServer::Stall{}}, true},
        {"SYNs dropped", {}, false},
    };
    for (const bool overTls : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (overTls ? ", TLS" : ", plain"));
            const int threadsBefore = threads();
            const int descriptorsBefore = descriptors();
            const bool silent = c.script.empty();
            std::optional<ScriptServer> server;
            if (!silent) {
                server.emplace(std::vector<ScriptServer::Script>{c.script}, AF_INET,
                               overTls ? std::optional(certificate) : std::nullopt);
            }
            const std::string address = std::string(silent ? kSilentAddress : "127.0.0.1") + ":" +
                                        std::to_string(silent ? 80 : server->port());
            const QString request =
                QString::fromStdString("GET " + std::string(overTls ? "https://" + address : "") +
                                       "/stall.bin HTTP/1.1\r\nHost: " + address + "\r\n");
            auto reached = [&](size_t connections) {
                return waitFor([&] {
                    return silent ? window->workerRunning(0)
                                  : server->requests().size() >= connections &&
                                        (!c.answers || window->state(0) == kDownloading);
                });
            };
            newTask(request);
            ASSERT_TRUE(reached(1));
            window->selectRow(0);

            window->btn6Click();  // Pause
            QTRY_VERIFY_WITH_TIMEOUT(!window->workerRunning(0), 1000);
            EXPECT_EQ(window->state(0), kPaused);

            window->btn5Click();  // Start
            ASSERT_TRUE(reached(2));
            if (c.answers) {
                window->btn6Click();  // a downloading task is paused before it is deleted
            }
            window->btn4Click();  // Delete
            EXPECT_EQ(window->taskCount(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(threads(), threadsBefore + (silent ? 0 : 1), 1000);

            server.reset();
            QTRY_COMPARE_WITH_TIMEOUT(threads(), threadsBefore, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(descriptors(), descriptorsBefore, 5000);
            fs::remove(file("stall.bin").toStdString());
        }
    }
}

TEST_F(KestrumHttpsTest, AReadThatReceivesNothingForTheSetTimeFailsTheTask) {
    writeReadTimeout(1);
    const PemPair certificate = authority_.issue({"127.0.0.1"});
    for (const bool overTls : {false, true}) {
        SCOPED_TRACE(overTls ? "TLS" : "plain");
        ScriptServer server({{std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"),
                              ScriptServer::Stall{}}},
                            AF_INET, overTls ? std::optional(certificate) : std::nullopt);
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        const int row = window->taskCount();
        newTask(QString::fromStdString("GET " + std::string(overTls ? "https://" + address : "") +
                                       (overTls ? "/t.bin" : "/p.bin") +
                                       " HTTP/1.1\r\nHost: " + address + "\r\n"));
        ASSERT_EQ(waitForState(row, kFailed), kFailed);
        EXPECT_TRUE(gbk::decode(window->record(row)->Log)
                        .contains(QStringLiteral("◇·服务器 1 秒没有发送数据，下载失败。")));
        EXPECT_EQ(window->cell(row, 2), QStringLiteral("3"));  // what came is kept
    }
}

}  // namespace

int main(int argc, char** argv) {
    return NetnsLab::runAllTests(argc, argv, [&] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QApplication application(argc, argv);
        application.setQuitOnLastWindowClosed(false);
        chinesedesktop::install(application);
        return RUN_ALL_TESTS();
    });
}
