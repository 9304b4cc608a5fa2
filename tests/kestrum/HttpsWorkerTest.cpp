// The worker over TLS, through redirects and against servers that stall: real servers on the
// loopback address with certificates the test makes.
#include "TestServers.h"
#include "common/GbkCodec.h"
#include "kestrum/DownloadWorker.h"
#include "kestrum/Redirect.h"
#include "support/UnansweredPort.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class Recorder : public TaskReporter {
  public:
    void setLog(const std::string& text) override {
        std::lock_guard lock(mutex);
        log = text;
    }
    void appendLog(const std::string& text) override {
        std::lock_guard lock(mutex);
        log += text;
    }
    void setSize(const std::string&) override {}
    void setState(int state) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    void showMessage(const std::string&) override {}
    void certificateRefused(const CertificateInfo& certificate) override {
        std::lock_guard lock(mutex);
        refused.push_back(certificate);
    }
    QString logText() {
        std::lock_guard lock(mutex);
        return gbk::decode(log);
    }
    int lastState() {
        std::lock_guard lock(mutex);
        return states.empty() ? kNew : states.back();
    }

    std::mutex mutex;
    std::string log;
    std::vector<int> states;
    std::vector<CertificateInfo> refused;
};

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string redirectTo(const std::string& location, int status = 302) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\n\r\n";
}

class HttpsWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kestrum-tls-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        authority_.writeTo((folder_ / "authority.pem").string());
        ::setenv("SSL_CERT_FILE", (folder_ / "authority.pem").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        fs::remove_all(folder_);
    }

    std::string savePath() const { return (folder_ / "file.bin").string(); }
    std::string saved() const {
        std::ifstream in(savePath(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    int run(const std::string& host, uint16_t port, const std::string& request,
            DownloadOptions options = {}) {
        DownloadWorker worker(host, port, request, savePath(), std::make_shared<TaskShared>(),
                              reporter_, options);
        worker.Execute();
        return reporter_.lastState();
    }

    fs::path folder_;
    TestAuthority authority_;
    Recorder reporter_;
};

TEST_F(HttpsWorkerTest, ServerCertificatesAreVerifiedAgainstTheTrustStoreAndTheHost) {
    struct Case {
        const char* name;
        PemPair certificate;
        const char* problem;  // empty: accepted
    };
    const Case cases[] = {
        {"valid", authority_.issue({"localhost"}), ""},
        {"valid for the address", authority_.issue({"127.0.0.1"}), ""},
        {"wrong host", authority_.issue({"elsewhere.example"}), "hostname mismatch"},
        {"expired", authority_.issue({"localhost"}, -7200, -3600), "certificate has expired"},
        {"self-signed", authority_.issue({"localhost"}, -3600, 86400, true),
         "self-signed certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter_.refused.clear();
        fs::remove(savePath());
        ScriptServer server({{ok("secret")}}, AF_INET, c.certificate);
        const std::string host =
            std::string(c.name) == "valid for the address" ? "127.0.0.1" : "localhost";
        const int state = run(host, server.port(),
                              "GET https://" + host + ":" + std::to_string(server.port()) +
                                  "/f HTTP/1.1\r\nHost: " + host);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(state, kFinished);
            EXPECT_EQ(saved(), "secret");
            EXPECT_TRUE(reporter_.refused.empty());
            // The server was sent the origin form.
            ASSERT_EQ(server.requests().size(), 1U);
            EXPECT_TRUE(server.requests()[0].starts_with("GET /f HTTP/1.1\r\n"));
            continue;
        }
        EXPECT_EQ(state, kFailed);
        EXPECT_FALSE(fs::exists(savePath()));
        EXPECT_TRUE(server.requests().empty()) << "nothing is sent to a refused server";
        ASSERT_EQ(reporter_.refused.size(), 1U);
        const CertificateInfo& refused = reporter_.refused[0];
        EXPECT_NE(refused.problem.find(c.problem), std::string::npos) << refused.problem;
        EXPECT_TRUE(refused.subject.starts_with("CN=")) << refused.subject;
        EXPECT_TRUE(refused.issuer.starts_with("CN=")) << refused.issuer;
        EXPECT_EQ(refused.sha256.size(), 32U * 3 - 1);
        EXPECT_FALSE(refused.notAfter.empty());
        EXPECT_TRUE(reporter_.logText().contains(QStringLiteral("证书未通过验证")));

        // Trusted for the task, that certificate and no other is accepted.
        ScriptServer again({{ok("secret")}}, AF_INET, c.certificate);
        const std::string request = "GET https://localhost:" + std::to_string(again.port()) +
                                    "/f HTTP/1.1\r\nHost: localhost";
        EXPECT_EQ(run("localhost", again.port(), request, {10s, refused.sha256}), kFinished);
        EXPECT_EQ(saved(), "secret");
        // The log, which begins with the server's answer, says why the certificate was taken.
        EXPECT_TRUE(reporter_.logText().contains(QStringLiteral("按此任务的设置信任它")))
            << reporter_.logText().toStdString();
        ScriptServer other({{ok("other")}}, AF_INET, authority_.issue({"elsewhere.example"}));
        EXPECT_EQ(run("localhost", other.port(), request, {10s, refused.sha256}), kFailed);
    }
}

TEST_F(HttpsWorkerTest, TheHelloNamesTheServerAndOffersHttp11OverTls12And13) {
    const PemPair certificate = authority_.issue({"localhost", "127.0.0.1"});
    const struct {
        const char* host;
        int highest;
        const char* version;
        const char* serverName;  // none for an address: SNI carries names only
    } cases[] = {
        {"localhost", 0, "TLSv1.3", "localhost"},
        {"localhost", TLS1_2_VERSION, "TLSv1.2", "localhost"},
        {"127.0.0.1", 0, "TLSv1.3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.version);
        ScriptServer server({{ok("hello")}}, AF_INET, certificate, c.highest);
        const std::string address = std::string(c.host) + ":" + std::to_string(server.port());
        EXPECT_EQ(run(c.host, server.port(),
                      "GET https://" + address + "/h HTTP/1.1\r\nHost: " + address),
                  kFinished);
        const ScriptServer::Hello hello = server.lastHello();
        EXPECT_EQ(hello.version, c.version);
        EXPECT_EQ(hello.serverName, c.serverName);
        EXPECT_EQ(hello.protocols, std::string("\x08http/1.1"));
    }
}

TEST_F(HttpsWorkerTest, RedirectsAreFollowedAndOnlyTheFinalBodyIsWritten) {
    const PemPair certificate = authority_.issue({"localhost"});
    ScriptServer tls({{ok("over tls")}}, AF_INET, certificate);
    const std::string tlsAddress = "https://localhost:" + std::to_string(tls.port());
    struct Case {
        const char* name;
        std::vector<ScriptServer::Script> scripts;
        std::string body;        // empty: the task fails
        size_t requests;         // what the first server was asked
        const char* secondPath;  // the second request's target
    };
    const Case cases[] = {
        {"relative",
         {{redirectTo("../media/b.mp3?x=1", 301)}, {ok("relative")}},
         "relative",
         2,
         "/media/b.mp3?x=1"},
        {"absolute path",
         {{redirectTo("/c.mp3", 307)}, {ok("absolute path")}},
         "absolute path",
         2,
         "/c.mp3"},
        {"http to https", {{redirectTo(tlsAddress + "/t.mp3", 308)}}, "over tls", 1, ""},
        {"a loop", {{redirectTo("/dir/a.mp3")}}, "", 11, "/dir/a.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(savePath());
        ScriptServer server(c.scripts);
        const int state = run("127.0.0.1", server.port(),
                              "GET /dir/a.mp3 HTTP/1.1\r\nRange: bytes=0-\r\nCookie: c=1\r\nHost: "
                              "127.0.0.1:" +
                                  std::to_string(server.port()));
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        if (c.body.empty()) {
            EXPECT_EQ(state, kFailed);
            EXPECT_FALSE(fs::exists(savePath()));
            EXPECT_TRUE(reporter_.logText().contains(QStringLiteral("重定向超过 10 次")));
            continue;
        }
        EXPECT_EQ(state, kFinished);
        EXPECT_EQ(saved(), c.body);
        EXPECT_TRUE(reporter_.logText().contains(QStringLiteral("◇·重定向到 ")));
        if (requests.size() > 1) {
            // The same server: the request's lines travel on, its credentials too.
            EXPECT_TRUE(requests[1].starts_with(std::string("GET ") + c.secondPath + " HTTP/1.1"))
                << requests[1];
            EXPECT_NE(requests[1].find("Range: bytes=0-\r\n"), std::string::npos);
            EXPECT_NE(requests[1].find("Cookie: c=1\r\n"), std::string::npos);
        }
    }
    // Another server is not sent the first one's cookie.
    ASSERT_FALSE(tls.requests().empty());
    EXPECT_TRUE(tls.requests().back().starts_with("GET /t.mp3 HTTP/1.1\r\n"));
    EXPECT_EQ(tls.requests().back().find("Cookie"), std::string::npos);
    EXPECT_NE(tls.requests().back().find("Host: localhost:" + std::to_string(tls.port())),
              std::string::npos);
}

TEST(Redirect, LocationsAreReadAgainstTheAnsweringAddress) {
    const requesttarget::Url from{"https", "h:8443", "/a/b/c.mp3?q=1"};
    const struct {
        const char* location;
        const char* to;  // empty: not followed
    } cases[] = {
        {"d.mp3", "https://h:8443/a/b/d.mp3"},
        {"../d.mp3", "https://h:8443/a/d.mp3"},
        {"../../../d.mp3", "https://h:8443/d.mp3"},
        {"./x/./y/../d.mp3#part", "https://h:8443/a/b/x/d.mp3"},
        {"/root.mp3", "https://h:8443/root.mp3"},
        {"?r=2", "https://h:8443/a/b/c.mp3?r=2"},
        {"//cdn.example/v.mp4", "https://cdn.example/v.mp4"},
        {"HTTP://Other:81/x y.mp3", "http://Other:81/x%20y.mp3"},
        {"ftp://h/x", ""},
        {"https://[::1/x", ""},
    };
    for (const auto& c : cases) {
        const std::optional<requesttarget::Url> to = redirect::resolve(from, c.location);
        EXPECT_EQ(to ? requesttarget::write(*to) : "", c.to) << c.location;
    }
}

TEST(Redirect, TheNextRequestKeepsItsLinesAndChangesWhatTheStatusSays) {
    const requesttarget::Url from{"http", "h", "/f"};
    const requesttarget::Url same{"http", "h", "/g"};
    const requesttarget::Url other{"https", "cdn", "/g"};
    const std::string post =
        "POST /f HTTP/1.1\r\nHost: h\r\nCookie: c\r\nAuthorization: Basic x\r\nContent-Type: "
        "text/plain\r\nContent-Length: 4\r\n\r\nbody";
    EXPECT_EQ(redirect::follow(post, from, same, 303),
              "GET http://h/g HTTP/1.1\r\nHost: h\r\nCookie: c\r\nAuthorization: Basic x");
    EXPECT_EQ(redirect::follow(post, from, same, 307),
              "POST http://h/g" + post.substr(post.find(" HTTP/1.1")));
    EXPECT_EQ(redirect::follow(post, from, other, 302), "GET https://cdn/g HTTP/1.1\r\nHost: h");
    EXPECT_EQ(redirect::follow("HEAD /f HTTP/1.1\r\nHost: h", from, same, 303),
              "HEAD http://h/g HTTP/1.1\r\nHost: h");
}

TEST_F(HttpsWorkerTest, AConnectionThatFailsIsToldInTheLog) {
    {
        const RefusingPort refusing(AF_INET);
        reporter_.states.clear();
        run("127.0.0.1", refusing.port, "GET /f HTTP/1.1\r\nHost: 127.0.0.1");
        EXPECT_TRUE(reporter_.states.empty()) << "the row keeps its state";
        EXPECT_TRUE(reporter_.logText().contains(
            QStringLiteral("◇·无法连接到 127.0.0.1:%1").arg(refusing.port)));
    }
    ScriptServer resets({{std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), 50ms,
                          ScriptServer::Reset{}}});
    EXPECT_EQ(run("127.0.0.1", resets.port(), "GET /f HTTP/1.1\r\nHost: 127.0.0.1"), kPaused);
    EXPECT_TRUE(reporter_.logText().contains(QStringLiteral("◇·连接中断：")))
        << reporter_.logText().toStdString();
    EXPECT_EQ(saved(), "abc");
}

// A server that goes quiet: the read time-out fails the task, and a stop ends it at once.
TEST_F(HttpsWorkerTest, AStalledServerNeverHoldsTheWorker) {
    const PemPair certificate = authority_.issue({"localhost"});
    const ScriptServer::Script stalls[] = {
        {ScriptServer::Stall{}},
        {std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"), ScriptServer::Stall{}},
        {std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), ScriptServer::Stall{}},
    };
    for (const bool overTls : {false, true}) {
        for (const ScriptServer::Script& script : stalls) {
            SCOPED_TRACE(std::string(overTls ? "tls, " : "plain, ") +
                         std::to_string(&script - stalls));
            const std::string request =
                std::string(overTls ? "GET https://localhost/f HTTP/1.1" : "GET /f HTTP/1.1") +
                "\r\nHost: localhost";
            ScriptServer timesOut({script}, AF_INET,
                                  overTls ? std::optional(certificate) : std::nullopt);
            reporter_.log.clear();
            EXPECT_EQ(run("localhost", timesOut.port(), request, {1s, {}}), kFailed);
            EXPECT_TRUE(reporter_.logText().contains(QStringLiteral("1 秒没有发送数据")))
                << reporter_.logText().toStdString();

            ScriptServer stopped({script}, AF_INET,
                                 overTls ? std::optional(certificate) : std::nullopt);
            auto shared = std::make_shared<TaskShared>();
            DownloadWorker worker("localhost", stopped.port(), request, savePath(), shared,
                                  reporter_, {60s, {}});
            std::thread running([&] { worker.Execute(); });
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (stopped.requests().empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            }
            worker.stop();
            running.join();  // long before the server's minute
            EXPECT_EQ(reporter_.lastState(), kPaused);
        }
    }
}

}  // namespace
