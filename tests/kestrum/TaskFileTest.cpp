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

TEST(TaskFile, BrokenLastRecordAndEmptyList) {
    const std::string text = write({{"/a", "1", "h", 80, "GET / HTTP/1.1\r\nHost: h"}});
    EXPECT_EQ(read(text + "/b\t2\th\t80\t").size(), 1u);
    EXPECT_EQ(read(text + "/b\t2\th\t80\tGET").size(), 1u);  // no TAB after the last field
    EXPECT_EQ(write({}), "");
    EXPECT_TRUE(read("").empty());
}

}  // namespace
