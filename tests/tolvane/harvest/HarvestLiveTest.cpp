// End to end: a real HTTP server in the peer namespace serves media files and a page of
// absolute links; a real client here fetches them while the address harvest captures on the
// veth end. The lists must then hold exactly the expected addresses.
#include "common/GbkCodec.h"
#include "support/NetnsLab.h"
#include "tolvane/harvest/CaptureCore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "http://10.200.0.2:8000";
constexpr const char* kServer6 = "http://[fd00::2]:8001";

bool peerAnswers(const char* address, uint16_t port) {
    const bool ipv6 = std::string_view(address).find(':') != std::string_view::npos;
    int s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage to{};
    socklen_t length = 0;
    if (ipv6) {
        auto* to6 = reinterpret_cast<sockaddr_in6*>(&to);
        to6->sin6_family = AF_INET6;
        to6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address, &to6->sin6_addr);
        length = sizeof *to6;
    } else {
        auto* to4 = reinterpret_cast<sockaddr_in*>(&to);
        to4->sin_family = AF_INET;
        to4->sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to4->sin_addr);
        length = sizeof *to4;
    }
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&to), length) == 0;
    ::close(s);
    return up;
}

// A row as type, direction and address.
using Rows = std::set<std::tuple<std::string, std::string, std::string>>;
const std::string kOut = "本机→→网络";
const std::string kIn = "网络→→本机";

// The rows the links of page.html give, whichever way it came.
Rows pageLinkRows() {
    return {{"视频文件", kIn, "http://cdn.example/v/clip.flv"},
            {"图片文件", kIn, "http://cdn.example/p/one.jpg"},
            {"图片文件", kIn, "http://cdn.example/p/two.png"},
            {"音频文件", kIn, "http://cdn.example/s/song.mp3"}};
}

// Python's HTTP server in the peer namespace, serving a folder of its own.
class PeerHttpServer {
  public:
    PeerHttpServer(const fs::path& root, const char* address, uint16_t port) {
        const std::string peer = fs::path(NetnsLab::peerNamespacePath()).filename();
        const std::string portText = std::to_string(port);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("ip", "ip", "netns", "exec", peer.c_str(), "python3", "-m", "http.server",
                     portText.c_str(), "--bind", address, "--directory", root.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int tries = 0; tries < 100 && !peerAnswers(address, port); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~PeerHttpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

class HarvestLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_NETNS_LAB();
        root_ = fs::temp_directory_path() / ("tolvane-www-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "media");
        for (const char* name : {"media/a.mp3", "media/b.flv", "media/c.jpg", "media/d.txt"}) {
            std::ofstream(root_ / name) << "content of " << name << "\n";
        }
        std::ofstream page(root_ / "page.html");
        page << "<html><body>\n";
        for (const char* link : {"http://cdn.example/v/clip.flv", "http://cdn.example/p/one.jpg",
                                 "http://cdn.example/p/two.png", "http://cdn.example/s/song.mp3",
                                 "http://cdn.example/doc/readme.html", "http://cdn.example/dir/"}) {
            page << "<a href=\"" << link << "\">x</a>\n";
        }
        page << "</body></html>\n";
        page.close();
        server_ = std::make_unique<PeerHttpServer>(root_, NetnsLab::kPeerAddress, 8000);
        ASSERT_TRUE(peerAnswers(NetnsLab::kPeerAddress, 8000));
        ASSERT_TRUE(pcap_.bind());

        Catalogue catalogue = Catalogue::builtIn();
        catalogue.categories[0].extensions = Catalogue::readCategoryValue("1.flv|");
        catalogue.categories[1].extensions = Catalogue::readCategoryValue("1.mp3|");
        catalogue.categories[2].extensions = Catalogue::readCategoryValue("1.jpg|1.png|");
        catalogue.categories[3].extensions = Catalogue::readCategoryValue("1.txt|0.html|");
        catalogue.undefinedAllowed = false;
        core_.catalogue.set(catalogue);
        core_.harvest.setAdvertisement("http://tolvane.example.org/admax.htm");
        core_.harvest.setCategoryView(gbk::fromUtf8("图片文件"));
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(root_);
    }

    static void fetch(const std::string& path, const char* server = kServer) {
        // -g: the brackets of an IPv6 address are no pattern.
        const std::string command =
            "curl -g -s -o /dev/null --max-time 5 " + std::string(server) + path;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Fetches the path until its address is listed: the capture is up then.
    void fetchUntilListed(const std::string& path, const char* server) {
        const std::string address = std::string(server) + path;
        const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            fetch(path, server);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (!core_.store.listsAddress(CaptureList::All, address) &&
                 std::chrono::steady_clock::now() < upBy);
    }

    // Waits, with a bound, until the whole list is as expected.
    void awaitRows(const Rows& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (rows(CaptureList::All) != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    Rows rows(CaptureList list) {
        Rows result;
        for (const CaptureRow& row : core_.store.rows(list)) {
            result.emplace(gbk::decode(row.caption).toStdString(),
                           gbk::decode(row.direction).toStdString(), *row.address);
        }
        return result;
    }

    fs::path root_;
    std::unique_ptr<PeerHttpServer> server_;
    PcapNet pcap_;
    CaptureCore core_{pcap_};
};

TEST_F(HarvestLiveTest, ListsExactlyWhatTheClientFetched) {
    ASSERT_EQ(core_.run.start(NetnsLab::kLocalDevice), CaptureRun::StartResult::Started);
    // A repeated address is never listed twice.
    fetchUntilListed("/media/a.mp3", kServer);
    for (const char* path : {"/media/b.flv", "/media/c.jpg", "/media/d.txt", "/page.html"}) {
        fetch(path);
    }
    Rows expected = pageLinkRows();
    expected.insert({{"音频文件", kOut, std::string(kServer) + "/media/a.mp3"},
                     {"视频文件", kOut, std::string(kServer) + "/media/b.flv"},
                     {"图片文件", kOut, std::string(kServer) + "/media/c.jpg"},
                     {"文本文件", kOut, std::string(kServer) + "/media/d.txt"}});
    awaitRows(expected);
    core_.run.stop();
    EXPECT_EQ(rows(CaptureList::All), expected);
    const Rows pictures = {
        {"", kOut, std::string(kServer) + "/media/c.jpg"},
        {"", kIn, "http://cdn.example/p/one.jpg"},
        {"", kIn, "http://cdn.example/p/two.png"},
    };
    EXPECT_EQ(rows(CaptureList::Category), pictures);
    // The request's record holds the whole request as captured.
    const std::optional<CaptureRow> request =
        core_.store.firstRowWithAddress(CaptureList::All, std::string(kServer) + "/media/a.mp3");
    ASSERT_TRUE(request.has_value());
    EXPECT_NE(
        request->data->PacketText->find("GET /media/a.mp3 HTTP/1.1\r\nHost: 10.200.0.2:8000\r\n"),
        std::string::npos);
    EXPECT_EQ(request->data->Endpoint, "10.200.0.2:8000");
}

// One run that fetches over both families: the IPv6 requests and the links of the page that
// came over IPv6 are listed as the IPv4 ones are, with the endpoint in brackets.
TEST_F(HarvestLiveTest, ListsFetchesOverIpv6AndIpv4InOneRun) {
    PeerHttpServer server6(root_, NetnsLab::kPeerAddress6, 8001);
    ASSERT_TRUE(peerAnswers(NetnsLab::kPeerAddress6, 8001));
    ASSERT_EQ(core_.run.start(NetnsLab::kLocalDevice), CaptureRun::StartResult::Started);
    fetchUntilListed("/media/a.mp3", kServer6);
    fetch("/media/b.flv", kServer6);
    fetch("/page.html", kServer6);
    fetch("/media/c.jpg", kServer);
    Rows expected = pageLinkRows();
    expected.insert({{"音频文件", kOut, std::string(kServer6) + "/media/a.mp3"},
                     {"视频文件", kOut, std::string(kServer6) + "/media/b.flv"},
                     {"图片文件", kOut, std::string(kServer) + "/media/c.jpg"}});
    awaitRows(expected);
    core_.run.stop();
    EXPECT_EQ(rows(CaptureList::All), expected);
    const std::optional<CaptureRow> request =
        core_.store.firstRowWithAddress(CaptureList::All, std::string(kServer6) + "/media/b.flv");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->data->Endpoint, "[fd00::2]:8001");
    EXPECT_NE(request->data->PacketText->find("Host: [fd00::2]:8001\r\n"), std::string::npos);
    const std::optional<CaptureRow> link =
        core_.store.firstRowWithAddress(CaptureList::All, "http://cdn.example/v/clip.flv");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->data->Endpoint, "[fd00::2]:8001");
}

}  // namespace

int main(int argc, char** argv) {
    return NetnsLab::runAllTests(argc, argv);
}
