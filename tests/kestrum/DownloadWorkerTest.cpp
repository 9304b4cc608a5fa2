#include "common/GbkCodec.h"
#include "kestrum/DownloadWorker.h"
#include "kestrum/ResponseHead.h"
#include "kestrum/TaskList.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

namespace fs = std::filesystem;

namespace {

class RecordingReporter : public TaskReporter {
  public:
    std::string log, size;
    std::vector<int> states;
    std::vector<std::string> messages;
    std::function<void(int)> onState;

    void setLog(const std::string& text) override { log = text; }
    void appendLog(const std::string& text) override { log += text; }
    void setSize(const std::string& text) override { size = text; }
    void setState(int state) override {
        states.push_back(state);
        if (onState) {
            onState(state);
        }
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void certificateRefused(const CertificateInfo& certificate) override {
        refused.push_back(certificate);
    }
    std::vector<CertificateInfo> refused;
};

class DownloadWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("kestrum-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const char* name) const { return (folder_ / name).string(); }
    static std::string content(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void writeFile(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    void run(ScriptedTcpServer& server, const std::string& savePath,
             const std::string& request = kRequest) {
        DownloadWorker worker("127.0.0.1", server.port(), request, savePath, shared, reporter);
        worker.Execute();
    }

    // The row the window would show for the task after the run.
    TaskCells cellsAfterTheRun() {
        TaskList list;
        auto record = std::make_unique<TaskRecord>();
        record->shared = shared;
        const int row = list.add(std::move(record), {});
        list.setSize(row, reporter.size);
        return list.cells(row);
    }

    static inline const std::string kRequest = "GET /f.bin HTTP/1.1\r\nHost: 127.0.0.1";
    fs::path folder_;
    std::shared_ptr<TaskShared> shared = std::make_shared<TaskShared>();
    RecordingReporter reporter;
};

const std::string kFinished = "\r\n" + gbk::fromUtf8("◇·下载完毕！");

TEST_F(DownloadWorkerTest, AnswersOfTheServer) {
    struct Case {
        const char* name;
        std::vector<ScriptedTcpServer::Step> steps;
        std::string before;  // the file before the run
        std::string file;    // the file after
        std::vector<int> states;
        std::string size;
        int64_t done;  // a failure keeps the done count the file had
        std::string percent;
    };
    using namespace std::chrono_literals;
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const Case cases[] = {
        {"whole answer in the first block", {ok + "hello"}, "", "hello", {0, 2}, "5", 5, "100%"},
        {"more body than Content-Length",
         {ok + "hello and more"},
         "",
         "hello",
         {0, 2},
         "5",
         5,
         "100%"},
        {"header over several blocks",
         {"HTTP/1.1 200 OK\r\nCon", 30ms, "tent-Length: 5\r", 30ms, "\n\r\nhel", 30ms, "lo"},
         "",
         "hello",
         {0, 2},
         "5",
         5,
         "100%"},
        {"200 to a ranged request starts over",
         {ok + "fresh"},
         "old bytes",
         "fresh",
         {0, 2},
         "5",
         5,
         "100%"},
        {"206 appends",
         {"HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\ndef"},
         "abc",
         "abcdef",
         {0, 2},
         "6",
         6,
         "100%"},
        {"206 whose range starts where the file ends",
         {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 3-5/6\r\nContent-Length: 3\r\n\r\ndef"},
         "abc",
         "abcdef",
         {0, 2},
         "6",
         6,
         "100%"},
        {"206 whose range starts elsewhere fails and writes nothing",
         {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-5/6\r\nContent-Length: 6\r\n\r\nabcdef"},
         "abc",
         "abc",
         {6},
         "",
         3,
         ""},
        {"206 for a missing file",
         {"HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\ndef"},
         "<none>",
         "def",
         {0, 2},
         "3",
         3,
         "100%"},
        {"Content-Length:1234 is one token: unknown length, ends at close",
         {"HTTP/1.1 200 OK\r\nContent-Length:1234\r\n\r\nab", 30ms, "cd"},
         "",
         "abcd",
         {0, 2},
         gbk::fromUtf8("未知大小"),
         4,
         ""},
        {"302", {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n"}, "old", "old", {6}, "", 3, ""},
        {"404", {"HTTP/1.1 404 Not Found\r\n\r\n"}, "old", "old", {6}, "", 3, ""},
        {"server closes at once", {}, "old", "old", {}, "", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter = {};
        shared = std::make_shared<TaskShared>();
        const std::string file = path("f.bin");
        fs::remove(file);
        if (c.before != "<none>") {
            writeFile(file, c.before);
            shared->done = static_cast<int64_t>(c.before.size());  // as the row shows it
        }
        ScriptedTcpServer server(c.steps);
        run(server, file, kRequest + "\r\nRange: bytes=3-");
        EXPECT_EQ(content(file), c.file);
        EXPECT_EQ(reporter.states, c.states);
        EXPECT_EQ(reporter.size, c.size);
        EXPECT_EQ(shared->done, c.done);
        EXPECT_EQ(cellsAfterTheRun().percent, c.percent);
        if (c.states == std::vector<int>{0, 2}) {
            EXPECT_TRUE(reporter.log.ends_with(kFinished)) << reporter.log;
        }
        if (c.states == std::vector<int>{6}) {
            EXPECT_TRUE(reporter.log.starts_with("HTTP/1.1 ")) << reporter.log;
        }
        EXPECT_EQ(server.request(), kRequest + "\r\nRange: bytes=3-\r\n\r\n");
    }
}

TEST_F(DownloadWorkerTest, AnIPv6ServerAndTheAddressUsedInTheLog) {
    ScriptedTcpServer server({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")},
                             AF_INET6);
    const std::string hostLine = "Host: [::1]:" + std::to_string(server.port());
    const std::string request = "GET /f.bin HTTP/1.1\r\n" + hostLine;
    DownloadWorker worker("::1", server.port(), request, path("f.bin"), shared, reporter);
    worker.Execute();
    EXPECT_EQ(content(path("f.bin")), "ok");
    EXPECT_EQ(reporter.states, (std::vector<int>{0, 2}));
    EXPECT_EQ(server.request(), request + "\r\n\r\n");  // the Host line as the user had it
    EXPECT_TRUE(reporter.log.starts_with("HTTP/1.1 200 OK")) << reporter.log;
    EXPECT_NE(reporter.log.find(gbk::fromUtf8("◇·已连接到 [::1]:") + std::to_string(server.port())),
              std::string::npos)
        << reporter.log;
}

TEST_F(DownloadWorkerTest, PauseTakesEffectWhenTheNextBlockArrives) {
    using namespace std::chrono_literals;
    ScriptedTcpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", 300ms, "def"});
    reporter.onState = [this](int state) {
        if (state == kDownloading) {
            shared->state = kPaused;  // the user pauses while the server is silent
        }
    };
    run(server, path("f.bin"));
    EXPECT_EQ(content(path("f.bin")), "abc");
    EXPECT_EQ(shared->state, 1);
    EXPECT_EQ(reporter.states, std::vector<int>{0});
}

TEST_F(DownloadWorkerTest, APauseThatComesWithTheLastBlockFinishes) {
    ScriptedTcpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"});
    reporter.onState = [this](int state) {
        if (state == kDownloading) {
            shared->state = kPaused;
        }
    };
    run(server, path("f.bin"));
    EXPECT_EQ(content(path("f.bin")), "abc");
    EXPECT_EQ(reporter.states, (std::vector<int>{0, 2}));  // downloading, finished
}

TEST_F(DownloadWorkerTest, DeletedRowEndsTheWorker) {
    using namespace std::chrono_literals;
    ScriptedTcpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", 100ms, "def"});
    shared->removed = true;
    run(server, path("f.bin"));
    // Deleted before its file was opened (perhaps with the file): nothing is made again.
    EXPECT_FALSE(fs::exists(path("f.bin")));
    EXPECT_TRUE(reporter.states.empty());
}

TEST_F(DownloadWorkerTest, FolderIsCreatedAndRequestsTooLargeAreRefused) {
    ScriptedTcpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    const std::string file = (folder_ / "new" / "deeper" / "f.bin").string();
    run(server, file);
    EXPECT_EQ(content(file), "ok");

    RecordingReporter refused;
    DownloadWorker huge("127.0.0.1", 1, kRequest + "\r\nX: " + std::string(70000, 'x'),
                        path("g.bin"), shared, refused);
    huge.Execute();
    EXPECT_EQ(refused.states, std::vector<int>{6});
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_FALSE(fs::exists(path("g.bin")));
}

TEST_F(DownloadWorkerTest, AFolderOrFileThatCannotBeMadeIsToldOnce) {
    // A file stands where a folder should be, and a folder where the file should be: no
    // rights are needed to fail, so this holds for any user.
    writeFile(path("blocker"), "x");
    fs::create_directories(path("taken.bin"));
    struct Case {
        const char* name;
        std::string savePath;
        std::string told;  // the path the message names
        const char* what;
    };
    const Case cases[] = {
        {"folder", path("blocker") + "/sub/f.bin", path("blocker") + "/sub", "无法创建文件夹"},
        {"file", path("taken.bin"), path("taken.bin"), "无法创建文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
        RecordingReporter failed;
        DownloadWorker worker("127.0.0.1", server.port(), kRequest, c.savePath, shared, failed);
        worker.Execute();
        EXPECT_EQ(failed.states, std::vector<int>{kFailed});
        ASSERT_EQ(failed.messages.size(), 1u);
        const std::string named =
            gbk::fromUtf8(c.what) + gbk::fromUtf8("“") + c.told + gbk::fromUtf8("”：");
        EXPECT_EQ(failed.messages[0].rfind(named, 0), 0u) << failed.messages[0];
        EXPECT_GT(failed.messages[0].size(), named.size());  // and the system's reason
        // The log ends with the same line.
        EXPECT_EQ(failed.log.substr(failed.log.size() - failed.messages[0].size() - 2),
                  "\r\n" + failed.messages[0]);
    }
    EXPECT_EQ(content(path("blocker")), "x");
}

TEST_F(DownloadWorkerTest, EachWorkerCountsItsOwnBytes) {
    // Two workers of one task at once (as two Starts once made): neither may end its file
    // early or late because of the other's bytes.
    using namespace std::chrono_literals;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
    ScriptedTcpServer first({head + "abc", 200ms, std::string("def")});
    ScriptedTcpServer second({head + "ABC", 200ms, std::string("DEF")});
    RecordingReporter otherReporter;
    std::thread other([&] {
        DownloadWorker("127.0.0.1", second.port(), kRequest, path("g.bin"), shared, otherReporter)
            .Execute();
    });
    run(first, path("f.bin"));
    other.join();
    EXPECT_EQ(content(path("f.bin")), "abcdef");
    EXPECT_EQ(content(path("g.bin")), "ABCDEF");
}

TEST(ResponseHead, WhatTheWorkerReadsFromAnAnswer) {
    using Kind = ResponseHead::Kind;
    struct Case {
        const char* name;
        const char* head;
        Kind kind;
        uint64_t length;
        bool hasRange;
        std::optional<uint64_t> rangeStart;
    };
    const Case cases[] = {
        {"200 with a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", Kind::Whole, 5, false,
         std::nullopt},
        {"206 with a range", "HTTP/1.1 206 P\r\nContent-Range: bytes 3-5/6\r\nContent-Length: 3",
         Kind::Partial, 3, true, 3},
        {"206 without a range", "HTTP/1.1 206 P\r\nContent-Length: 3", Kind::Partial, 3, false,
         std::nullopt},
        {"a range that is not a number", "HTTP/1.1 206 P\r\nContent-Range: bytes x-5/6",
         Kind::Partial, 0, true, std::nullopt},
        {"letter case", "http/1.1 200 ok\r\ncontent-LENGTH: 9", Kind::Whole, 9, false,
         std::nullopt},
        {"no length", "HTTP/1.1 200 OK\r\n\r\n", Kind::Whole, 0, false, std::nullopt},
        {"length glued to its name", "HTTP/1.1 200 OK\r\nContent-Length:1234", Kind::Whole, 0,
         false, std::nullopt},
        {"length past 4 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000", Kind::Whole,
         5000000000ULL, false, std::nullopt},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: many", Kind::Unreadable, 0,
         false, std::nullopt},
        {"length missing at the end", "HTTP/1.1 200 OK\r\nContent-Length:", Kind::Unreadable, 0,
         false, std::nullopt},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /x", Kind::Refused, 0, false, std::nullopt},
        {"one token", "HTTP/1.1", Kind::Unreadable, 0, false, std::nullopt},
        {"nothing", "", Kind::Unreadable, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseHead head = readHead(c.head);
        EXPECT_EQ(head.kind, c.kind);
        EXPECT_EQ(head.length, c.length);
        EXPECT_EQ(head.hasRange, c.hasRange);
        EXPECT_EQ(head.rangeStart, c.rangeStart);
    }
}

TEST(DownloadSpeed, AverageSinceTheBodyStarted) {
    EXPECT_EQ(DownloadWorker::speedText(307200, 3), "100.0kb/s");
    EXPECT_EQ(DownloadWorker::speedText(1536, 1), "1.5kb/s");
}

}  // namespace

namespace {

// SHA-256 of a file, or of its last tailBytes bytes only.
std::string sha256Of(const std::string& file, uint64_t tailBytes = 0) {
    const std::string command =
        tailBytes > 0 ? "tail -c " + std::to_string(tailBytes) + " '" + file + "' | sha256sum"
                      : "sha256sum '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char digest[65] = {};
    if (pipe != nullptr) {
        if (std::fread(digest, 1, 64, pipe) != 64) {
            digest[0] = '\0';
        }
        ::pclose(pipe);
    }
    return digest;
}

TEST_F(DownloadWorkerTest, ACutDownloadIsPausedAndResumesToTheSameBytes) {
    std::string source(300000, '\0');
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<char>(i * 7919 % 251);
    }
    writeFile(path("source.bin"), source);
    const std::string file = path("f.bin");
    {
        ScriptedTcpServer cut(
            {"HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + source.substr(0, 100000)});
        run(cut, file);
    }
    EXPECT_EQ(shared->state, 1);
    EXPECT_EQ(reporter.states, (std::vector<int>{0, 1}));
    EXPECT_EQ(fs::file_size(file), 100000u);

    ScriptedTcpServer rest(
        {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 100000-299999/300000\r\nContent-Length: "
         "200000\r\n\r\n" +
         source.substr(100000)});
    run(rest, file, kRequest + "\r\nRange: bytes=100000-");
    EXPECT_EQ(shared->state, 2);
    EXPECT_EQ(reporter.size, "300000");
    EXPECT_EQ(sha256Of(file), sha256Of(path("source.bin")));
}

TEST_F(DownloadWorkerTest, ResumePastFourGibibytesAppendsAtTheRightOffset) {
    // Both files are sparse: 4 GiB of hole, then a tail of real bytes.
    constexpr uint64_t kHole = 4ULL << 30;
    std::string tail(1 << 20, '\0');
    for (size_t i = 0; i < tail.size(); ++i) {
        tail[i] = static_cast<char>(i * 31 % 253);
    }
    auto sparse = [&](const std::string& name, size_t tailBytes) {
        { std::ofstream out(name, std::ios::binary); }
        fs::resize_file(name, kHole);
        std::ofstream(name, std::ios::binary | std::ios::app)
            .write(tail.data(), static_cast<std::streamsize>(tailBytes));
    };
    sparse(path("source.bin"), tail.size());
    sparse(path("f.bin"), tail.size() / 2);
    const uint64_t offset = kHole + tail.size() / 2;
    const uint64_t total = kHole + tail.size();
    ScriptedTcpServer rest(
        {"HTTP/1.1 206 Partial\r\nContent-Range: bytes " + std::to_string(offset) + "-" +
         std::to_string(total - 1) + "/" + std::to_string(total) + "\r\nContent-Length: " +
         std::to_string(tail.size() / 2) + "\r\n\r\n" + tail.substr(tail.size() / 2)});
    run(rest, path("f.bin"), kRequest + "\r\nRange: bytes=" + std::to_string(offset) + "-");
    EXPECT_EQ(shared->state, 2);
    EXPECT_EQ(reporter.size, std::to_string(total));
    EXPECT_EQ(shared->done, static_cast<int64_t>(total));
    EXPECT_EQ(fs::file_size(path("f.bin")), total);
    // Nothing was written into the hole, and everything after it equals the source: the
    // files are the same without reading 4 GiB of zeros twice.
    const int fd = ::open(path("f.bin").c_str(), O_RDONLY);
    EXPECT_EQ(::lseek(fd, 0, SEEK_DATA), static_cast<off_t>(kHole));
    ::close(fd);
    EXPECT_EQ(sha256Of(path("f.bin"), tail.size() + 4096),
              sha256Of(path("source.bin"), tail.size() + 4096));
}

}  // namespace
