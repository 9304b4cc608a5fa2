// End to end over TLS and HTTP/2: a real web server (nginx, with a certificate the test makes)
// serves media files and compressed pages on this namespace's loopback, over TLS 1.2 and 1.3,
// HTTP/1.1 and HTTP/2, IPv4 and IPv6, and plain HTTP/2; curl fetches them and writes its TLS
// secrets to a key log, while the address harvest captures on lo with that key log.
#include "common/GbkCodec.h"
#include "support/NetnsLab.h"
#include "support/WebServer.h"
#include "tolvane/harvest/CaptureCore.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Rows = std::set<std::tuple<std::string, std::string, std::string>>;
const std::string kOut = "本机→→网络";

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

class HttpsHarvestLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_NETNS_LAB();
        root_ = fs::temp_directory_path() / ("tolvane-tls-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "www" / "media");
        for (const char* name : {"media/a.mp3", "media/b.flv", "media/c.jpg", "media/d.txt"}) {
            std::ofstream(root_ / "www" / name) << "content of " << name << "\n";
        }
        writePage("page.html", "https://cdn.example/");
        writePage("plain.html", "http://plain.example/");
        ASSERT_TRUE(
            run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                "-days 1 -subj /CN=localhost -keyout " +
                (root_ / "key.pem").string() + " -out " + (root_ / "cert.pem").string() +
                " >/dev/null 2>&1"));
        server_ = std::make_unique<WebServer>(root_);
        ASSERT_TRUE(server_->answers());
        ASSERT_TRUE(pcap_.bind());

        Catalogue catalogue = Catalogue::builtIn();
        catalogue.categories[0].extensions = Catalogue::readCategoryValue("1.flv|");
        catalogue.categories[1].extensions = Catalogue::readCategoryValue("1.mp3|");
        catalogue.categories[2].extensions = Catalogue::readCategoryValue("1.jpg|1.png|");
        catalogue.categories[3].extensions = Catalogue::readCategoryValue("1.txt|0.html|");
        catalogue.undefinedAllowed = false;
        core_.catalogue.set(catalogue);
    }
    void TearDown() override {
        core_.run.stop();
        server_.reset();
        fs::remove_all(root_);
    }

    // A page of links, long enough to be worth compressing.
    void writePage(const char* name, const std::string& base) {
        std::ofstream page(root_ / "www" / name);
        page << "<html><body>\n";
        for (const char* link : {"v/clip.flv", "p/one.jpg", "s/song.mp3"}) {
            page << "<a href=\"" << base << link << "\">" << std::string(200, 'x') << "</a>\n";
        }
        page << "</body></html>\n";
    }

    // curl, writing its TLS secrets to the key log; options pick the protocols.
    void fetch(const std::string& options, const std::string& address) {
        const std::string command = "SSLKEYLOGFILE=" + keyLog().string() +
                                    " curl -g -s -k -o /dev/null --max-time 5 " + options + " '" +
                                    address + "'";
        ASSERT_TRUE(run(command)) << command;
    }

    fs::path keyLog() const { return root_ / "keys.log"; }

    Rows rows() {
        Rows result;
        for (const CaptureRow& row : core_.store.rows(CaptureList::All)) {
            result.emplace(gbk::decode(row.caption).toStdString(),
                           gbk::decode(row.direction).toStdString(), *row.address);
        }
        return result;
    }

    template <typename Condition>
    static bool waitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    fs::path root_;
    std::unique_ptr<WebServer> server_;
    PcapNet pcap_;
    CaptureCore core_{pcap_};
};

TEST_F(HttpsHarvestLiveTest, ListsWhatIsFetchedOverTlsAndHttp2WithTheKeyLog) {
    core_.streams.setKeyLogFile(keyLog());
    ASSERT_EQ(core_.run.start("lo"), CaptureRun::StartResult::Started);
    const std::string first = "https://127.0.0.1:8443/media/a.mp3";
    // The capture is up once the first fetch is listed.
    ASSERT_TRUE(waitFor([&] {
        fetch("--http2", first);
        return core_.store.listsAddress(CaptureList::All, first);
    }));
    fetch("--http1.1 --tlsv1.2 --tls-max 1.2", "https://127.0.0.1:8444/media/b.flv");
    fetch("--http2 --tlsv1.2 --tls-max 1.2", "https://[::1]:8443/media/c.jpg");
    fetch("--http1.1 --compressed", "https://[::1]:8444/page.html");
    fetch("--compressed", "http://127.0.0.1:8080/plain.html");
    fetch("--http2-prior-knowledge", "http://127.0.0.1:8082/media/d.txt");
    const Rows expected = {
        {"音频文件", kOut, first},
        {"视频文件", kOut, "https://127.0.0.1:8444/media/b.flv"},
        {"图片文件", kOut, "https://[::1]:8443/media/c.jpg"},
        {"文本文件", kOut, "http://127.0.0.1:8082/media/d.txt"},
        // The links of the compressed pages, inside TLS and on plain HTTP.
        {"视频文件", kOut, "https://cdn.example/v/clip.flv"},
        {"图片文件", kOut, "https://cdn.example/p/one.jpg"},
        {"音频文件", kOut, "https://cdn.example/s/song.mp3"},
        {"视频文件", kOut, "http://plain.example/v/clip.flv"},
        {"图片文件", kOut, "http://plain.example/p/one.jpg"},
        {"音频文件", kOut, "http://plain.example/s/song.mp3"},
    };
    waitFor([&] { return rows() == expected; });
    core_.run.stop();
    EXPECT_EQ(rows(), expected);

    // An HTTP/2 request's packet is an HTTP/1.1 request a downloader can send.
    const std::optional<CaptureRow> request =
        core_.store.firstRowWithAddress(CaptureList::All, first);
    ASSERT_TRUE(request.has_value());
    const std::string& text = *request->data->PacketText;
    EXPECT_TRUE(text.starts_with("GET /media/a.mp3 HTTP/1.1\r\nHost: 127.0.0.1:8443\r\n")) << text;
    EXPECT_TRUE(text.ends_with("\r\n\r\n")) << text;
    EXPECT_EQ(request->data->Endpoint, "127.0.0.1:8443");
    EXPECT_EQ(core_.streams.stats.recordsNotAuthentic, 0u);
}

TEST_F(HttpsHarvestLiveTest, WithoutTheKeyLogNothingEncryptedIsListedAndTheConnectionsAreCounted) {
    core_.streams.setKeyLogFile(root_ / "no-keys.log");
    ASSERT_EQ(core_.run.start("lo"), CaptureRun::StartResult::Started);
    // The capture is up once a plain fetch is listed.
    ASSERT_TRUE(waitFor([&] {
        fetch("", "http://127.0.0.1:8080/media/d.txt");
        return core_.store.listsAddress(CaptureList::All, "http://127.0.0.1:8080/media/d.txt");
    }));
    fetch("--http2", "https://127.0.0.1:8443/media/a.mp3");
    fetch("--http1.1", "https://[::1]:8444/media/b.flv");
    EXPECT_TRUE(waitFor([&] { return core_.streams.stats.connectionsWithoutKey >= 2; }));
    core_.run.stop();
    EXPECT_EQ(core_.streams.stats.encryptedConnections, 2u);
    EXPECT_EQ(core_.streams.stats.connectionsWithoutKey, 2u);
    EXPECT_EQ(rows(), (Rows{{"文本文件", kOut, "http://127.0.0.1:8080/media/d.txt"}}));
}

// In the packet mode a ClientHello's row shows the server name it asks for.
TEST_F(HttpsHarvestLiveTest, PacketModeShowsAClientHellosServerName) {
    core_.handler.ListMode = true;
    ASSERT_EQ(core_.run.start("lo"), CaptureRun::StartResult::Started);
    const auto helloListed = [this] {
        for (const CaptureRow& row : core_.store.rows(CaptureList::All)) {
            if (row.caption == "TCP" && *row.address == "media.example") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor([&] {
        fetch("--resolve media.example:8444:127.0.0.1", "https://media.example:8444/media/a.mp3");
        return helloListed();
    }));
}

}  // namespace

int main(int argc, char** argv) {
    return NetnsLab::runAllTests(argc, argv);
}
