#include "common/GbkCodec.h"
#include "kestrum/TaskFile.h"
#include "kestrum/TaskList.h"
#include "kestrum/TaskRecord.h"

#include <gtest/gtest.h>

namespace {

using namespace taskfile;

// The cells of a row made from a stored task whose file has fileSize bytes.
TaskCells cellsOf(const RebuiltRow& rebuilt, uint64_t fileSize) {
    TaskList list;
    auto record = std::make_unique<TaskRecord>();
    record->shared->done = static_cast<int64_t>(fileSize);
    const int row = list.add(std::move(record), rebuilt.url);
    list.setSize(row, rebuilt.size);
    return list.cells(row);
}

TEST(TaskFile, RoundTripAndRebuiltRows) {
    const std::vector<StoredTask> tasks = {
        {"/dl/done.zip", "1000", "media.example", 80,
         "GET /f/done.zip HTTP/1.1\r\nHost: media.example"},
        {"/dl/part.zip", "5000000000", "media.example", 8080,
         "GET /part.zip HTTP/1.1\r\nHost: media.example:8080"},
        {"/dl/unknown", storedSize(gbk::fromUtf8("未知大小")), "h", 80,
         "POST /form HTTP/1.1\r\nHost: h"},
    };
    const std::string text = write(tasks);
    EXPECT_EQ(text.substr(0, 21), "/dl/done.zip\t1000\tmed");
    const std::vector<StoredTask> back = read(text);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].port, 8080);
    EXPECT_EQ(back[2].size, "0");
    EXPECT_EQ(back[0].request, tasks[0].request);

    const RebuiltRow done = rebuild(back[0], 1000);
    EXPECT_EQ(done.state, kFinished);
    EXPECT_EQ(cellsOf(done, 1000).percent, "100%");
    EXPECT_EQ(done.caption, "done.zip");
    EXPECT_EQ(done.url, "http://media.example/f/done.zip");
    const RebuiltRow part = rebuild(back[1], 1250000000);
    EXPECT_EQ(part.state, kPaused);
    EXPECT_EQ(cellsOf(part, 1250000000).percent, "25%");
    EXPECT_EQ(cellsOf(part, 1250000000).done, "1250000000");
    const RebuiltRow unknown = rebuild(back[2], 0);
    EXPECT_EQ(unknown.state, kNew);
    EXPECT_EQ(unknown.size, gbk::fromUtf8("未知大小"));
    EXPECT_EQ(cellsOf(unknown, 0).percent, "");
    EXPECT_EQ(unknown.url, "");                                // a POST has no URL cell
    EXPECT_EQ(cellsOf(rebuild(back[1], 0), 0).percent, "0%");  // the file has vanished
}

TEST(TaskFile, AnIPv6HostComesBackUnchanged) {
    const StoredTask task{"/dl/v6.bin", "10", "::1", 8080,
                          "GET /v6.bin HTTP/1.1\r\nHost: [::1]:8080"};
    const std::vector<StoredTask> back = read(write({task}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].host, "::1");
    EXPECT_EQ(back[0].port, 8080);
    EXPECT_EQ(back[0].request, task.request);
    EXPECT_EQ(rebuild(back[0], 10).url, "http://[::1]/v6.bin");
}

TEST(TaskFile, TheUrlCellOfAnAbsoluteRequestKeepsItsScheme) {
    struct Case {
        const char* name;
        std::string host;  // as the record holds it
        uint16_t port;
        std::string request;
        std::string url;
    };
    const Case cases[] = {
        {"https, its own port", "media.example", 443,
         "GET https://Media.Example/Dir/A.mp3?x=1 HTTP/1.1\r\nHost: Media.Example",
         "https://media.example/Dir/A.mp3?x=1"},
        {"IPv6 and another port", "::1", 8443,
         "GET https://[::1]:8443/v6.bin HTTP/1.1\r\nRange: bytes=5-\r\nHost: [::1]:8443",
         "https://[::1]:8443/v6.bin"},
        {"custom port", "h", 8000, "GET https://h/a.bin HTTP/1.1\r\nHost: h",
         "https://h:8000/a.bin"},
        {"http, port 443", "h", 443, "GET http://h:443/a HTTP/1.1\r\nHost: h:443",
         "http://h:443/a"},
        {"origin form, as before", "h", 8080, "GET /Dir/a.bin HTTP/1.1\r\nHost: h:8080",
         "http://h/Dir/a.bin"},
        {"POST in origin form", "h", 80, "POST /f HTTP/1.1\r\nHost: h", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlCell(c.host, c.port, c.request), c.url) << c.name;
        EXPECT_EQ(rebuild({"/dl/x", "0", c.host, c.port, c.request}, 0).url, c.url) << c.name;
    }
}

TEST(TaskFile, BrokenLastRecordAndEmptyList) {
    const std::string text = write({{"/a", "1", "h", 80, "GET / HTTP/1.1\r\nHost: h"}});
    EXPECT_EQ(read(text + "/b\t2\th\t80\t").size(), 1u);
    EXPECT_EQ(read(text + "/b\t2\th\t80\tGET").size(), 1u);  // no TAB after the last field
    EXPECT_EQ(write({}), "");
    EXPECT_TRUE(read("").empty());
}

TEST(TaskFile, FieldsWithTabsReadBackByteForByte) {
    struct Case {
        const char* name;
        StoredTask task;
    };
    const Case cases[] = {
        {"TAB in a header", {"/dl/a", "10", "h", 80, "GET /a HTTP/1.1\r\nX-Tab: a\tb\r\nHost: h"}},
        {"TAB and LF in a POST body",
         {"/dl/b", "0", "h", 81, "POST /f HTTP/1.1\r\nHost: h\r\n\r\nk=\tv\nw\r\n\t"}},
        {"request beginning with the escape byte", {"/dl/c", "1", "h", 80, "\x01GET\x01t\t"}},
        {"TAB in the path", {"/dl/with\ttab", "1", "h", 80, "GET / HTTP/1.1\r\nHost: h"}},
        {"backslashes stay as they are", {"/dl/d", "1", "h", 80, "GET /a\\t HTTP/1.1\r\nHost: h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredTask after = {"/dl/after", "5", "g", 8080, "GET /z HTTP/1.1\r\nHost: g"};
        const std::vector<StoredTask> back = read(write({c.task, after}));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].path, c.task.path);
        EXPECT_EQ(back[0].size, c.task.size);
        EXPECT_EQ(back[0].port, c.task.port);
        EXPECT_EQ(back[0].request, c.task.request);
        EXPECT_EQ(back[1].path, after.path);  // the tasks after it are intact
        EXPECT_EQ(back[1].request, after.request);
    }
    // A file written before the escape existed reads as it always did.
    const std::string old = "/dl/a\t1\th\t80\tGET /a\\b HTTP/1.1\r\nHost: h\t";
    EXPECT_EQ(write(read(old)), old);
}

TEST(TaskFile, APathNamedTwiceKeepsItsFirstRecord) {
    const std::string text = write({{"/dl/a", "1", "first", 80, "GET /1 HTTP/1.1\r\nHost: h"},
                                    {"/dl/b", "2", "h", 80, "GET /2 HTTP/1.1\r\nHost: h"},
                                    {"/dl/a", "3", "second", 80, "GET /3 HTTP/1.1\r\nHost: h"}});
    const std::vector<StoredTask> back = read(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].host, "first");
    EXPECT_EQ(back[1].path, "/dl/b");
}

TEST(TaskFile, OnlySlashSeparatesFolders) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    for (const Case& c : {Case{"/dl/File:Example.jpg", "File:Example.jpg", "/dl/"},
                          {"/dl/a\\b.zip", "a\\b.zip", "/dl/"},
                          {"c:name", "c:name", ""}}) {
        EXPECT_EQ(fileNamePart(c.path), c.name) << c.path;
        EXPECT_EQ(folderPart(c.path), c.folder) << c.path;
    }
}

TEST(TaskCells, PercentageHasOneRoundingRule) {
    struct Case {
        const char* name;
        uint64_t done;
        std::string size;
        std::string percent;
    };
    const Case cases[] = {
        {"a half rounds up", 1, "200", "1%"},
        {"below a half rounds down", 1, "300", "0%"},
        {"two thirds", 2, "3", "67%"},
        {"whole", 7, "7", "100%"},
        {"larger than its size", 15, "10", "150%"},
        {"unknown size", 5, gbk::fromUtf8("未知大小"), ""},
        {"size not known yet", 5, "", ""},
    };
    for (const Case& c : cases) {
        TaskList list;
        auto record = std::make_unique<TaskRecord>();
        record->shared->done = static_cast<int64_t>(c.done);
        const int row = list.add(std::move(record), {});
        list.setSize(row, c.size);
        EXPECT_EQ(list.cells(row).percent, c.percent) << c.name;
    }
}

}  // namespace
