// The task list's lookup by path through additions and removals, against the list's order.
#include "kestrum/TaskList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One step of a case: add a path (with "+") or remove the row at a place (with "-").
struct Step {
    char kind;
    std::string path;
    int row = -1;
};

Step add(std::string path) {
    return {'+', std::move(path)};
}
Step removeRow(int row) {
    return {'-', {}, row};
}

int addPath(TaskList& list, const std::string& path) {
    auto record = std::make_unique<TaskRecord>();
    record->SavePath = path;
    return list.add(std::move(record), "url of " + path);
}

// Every listed path is found at its place with its own row; every path that was listed
// once and is gone is not found.
void expectList(const TaskList& list, const std::vector<std::string>& order,
                const std::vector<std::string>& gone) {
    ASSERT_EQ(list.count(), static_cast<int>(order.size()));
    for (int row = 0; row < list.count(); ++row) {
        ASSERT_EQ(list.record(row).SavePath, order[static_cast<size_t>(row)]) << "row " << row;
        ASSERT_EQ(list.FindLV(order[static_cast<size_t>(row)]), row) << order[row];
        ASSERT_EQ(list.cells(row).url, "url of " + order[static_cast<size_t>(row)]);
    }
    for (const std::string& path : gone) {
        EXPECT_EQ(list.FindLV(path), -1) << path;
    }
}

TEST(TaskList, PathsAreFoundAtTheirPlaceThroughAdditionsAndRemovals) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> order;
        std::vector<std::string> gone;
    };
    const Case cases[] = {
        {"added rows in the order of adding",
         {add("/a"), add("/b"), add("/c")},
         {"/a", "/b", "/c"},
         {"/d"}},
        {"a removal in the middle moves the later rows up",
         {add("/a"), add("/b"), add("/c"), add("/d"), removeRow(1)},
         {"/a", "/c", "/d"},
         {"/b"}},
        {"the first and the last removed",
         {add("/a"), add("/b"), add("/c"), add("/d"), removeRow(0), removeRow(2)},
         {"/b", "/c"},
         {"/a", "/d"}},
        {"a removed path added again comes last",
         {add("/a"), add("/b"), add("/c"), removeRow(0), add("/a")},
         {"/b", "/c", "/a"},
         {}},
        {"a listed path is refused", {add("/a"), add("/b"), add("/a")}, {"/a", "/b"}, {}},
        {"paths differing in case are two tasks", {add("/a"), add("/A")}, {"/a", "/A"}, {}},
        {"emptied and filled again",
         {add("/a"), add("/b"), removeRow(1), removeRow(0), add("/b"), add("/c")},
         {"/b", "/c"},
         {"/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskList list;
        for (const Step& step : c.steps) {
            if (step.kind == '+') {
                const bool listed = list.FindLV(step.path) >= 0;
                const int before = list.count();
                EXPECT_EQ(addPath(list, step.path), listed ? -1 : before) << step.path;
            } else {
                list.remove(step.row);
            }
        }
        expectList(list, c.order, c.gone);
    }
}

TEST(TaskList, ManyRowsStayFoundWhileRowsLeaveFromEverywhere) {
    TaskList list;
    std::vector<std::string> order;
    for (int task = 0; task < 5000; ++task) {
        order.push_back("/dl/file-" + std::to_string(task));
        ASSERT_EQ(addPath(list, order.back()), task);
    }
    // Removed at places spread over the list, then some added back at the end.
    std::vector<std::string> gone;
    for (int i = 0; i < 500; ++i) {
        const int row = (i * 7919) % list.count();
        gone.push_back(order[static_cast<size_t>(row)]);
        order.erase(order.begin() + row);
        list.remove(row);
    }
    for (int i = 0; i < 100; ++i) {
        order.push_back(gone.back());
        gone.pop_back();
        const int end = list.count();
        ASSERT_EQ(addPath(list, order.back()), end);
    }
    expectList(list, order, gone);
}

TEST(TaskList, ARemovedRowTellsItsWorker) {
    TaskList list;
    auto record = std::make_unique<TaskRecord>();
    record->SavePath = "/dl/a";
    const std::shared_ptr<TaskShared> shared = record->shared;
    list.add(std::move(record), {});
    list.remove(0);
    EXPECT_TRUE(shared->removed);
}

}  // namespace
