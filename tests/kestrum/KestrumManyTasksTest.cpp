// A task list kept for years: thousands of saved tasks come back in their order with their
// cells, and tasks added and deleted among them keep the order and the task file right.
#include "KestrumWindowFixture.h"

#include <QAbstractItemModel>
#include <QStyle>
#include <QTableView>

namespace {

// One saved task as the task file holds it, and the row it comes back as.
struct SavedTask {
    std::string path;
    std::string size;  // as stored: "0" for an unknown size
    std::string host;
    uint16_t port;
    std::string request;
    QStringList cells;  // file name, size, done, percentage, speed, URL
    int state;
};

std::string storedRecord(const SavedTask& task) {
    return task.path + '\t' + task.size + '\t' + task.host + '\t' + std::to_string(task.port) +
           '\t' + task.request + '\t';
}

class KestrumManyTasksTest : public KestrumWindowTest {
  protected:
    // count tasks of four kinds in turn: of unknown size and no file; finished, the file whole;
    // paused, the file shorter than the size; and a POST, which shows no URL.
    std::vector<SavedTask> writeSavedTasks(int count) {
        std::vector<SavedTask> tasks;
        std::string data;
        for (int task = 0; task < count; ++task) {
            const std::string name = "file-" + std::to_string(task) + ".bin";
            const QString path = file(name.c_str());
            const std::string host = "h" + std::to_string(task % 3) + ".example";
            SavedTask saved{path.toStdString(),
                            "0",
                            host,
                            static_cast<uint16_t>(8000 + task % 7),
                            "GET /files/" + name + " HTTP/1.1\r\nHost: " + host,
                            {QString::fromStdString(name),
                             QStringLiteral("未知大小"),
                             QStringLiteral("0"),
                             {},
                             {},
                             QStringLiteral("http://%1/files/%2")
                                 .arg(QString::fromStdString(host), QString::fromStdString(name))},
                            kNew};
            switch (task % 4) {
                case 1: {
                    const QByteArray whole(1 + task % 5, 'x');
                    writeFile(path, whole);
                    saved.size = std::to_string(whole.size());
                    saved.cells[1] = saved.cells[2] = QString::number(whole.size());
                    saved.cells[3] = QStringLiteral("100%");
                    saved.state = kFinished;
                    break;
                }
                case 2:
                    writeFile(path, "half");
                    saved.size = "10";
                    saved.cells[1] = QStringLiteral("10");
                    saved.cells[2] = QStringLiteral("4");
                    saved.cells[3] = QStringLiteral("40%");
                    saved.state = kPaused;
                    break;
                case 3:
                    saved.request = "POST /form HTTP/1.1\r\nHost: " + host;
                    saved.cells[5].clear();
                    break;
            }
            data += storedRecord(saved);
            tasks.push_back(std::move(saved));
        }
        writeFile(folder.filePath(QStringLiteral("data")), QByteArray::fromStdString(data));
        return tasks;
    }

    void openShown() {
        open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The first row that differs from the expected list, or nothing when every row agrees:
    // path, lookup, cells and state.
    std::string firstDifference(const std::vector<SavedTask>& expected) {
        if (window->taskCount() != static_cast<int>(expected.size()) ||
            window->lv1->model()->rowCount() != window->taskCount()) {
            return "rows: " + std::to_string(window->taskCount()) + " listed, " +
                   std::to_string(window->lv1->model()->rowCount()) + " shown";
        }
        for (int row = 0; row < window->taskCount(); ++row) {
            const SavedTask& task = expected[static_cast<size_t>(row)];
            const std::string where = "row " + std::to_string(row) + " (" + task.path + "): ";
            if (window->record(row)->SavePath != task.path) {
                return where + "holds " + window->record(row)->SavePath;
            }
            if (window->FindLV(task.path) != row) {
                return where + "found at " + std::to_string(window->FindLV(task.path));
            }
            if (window->state(row) != task.state) {
                return where + "state " + std::to_string(window->state(row));
            }
            for (int column = 0; column < task.cells.size(); ++column) {
                if (window->cell(row, column) != task.cells[column]) {
                    return where + "cell " + std::to_string(column) + " reads " +
                           window->cell(row, column).toStdString();
                }
            }
        }
        return {};
    }

    void deleteRow(int row, std::vector<SavedTask>& expected) {
        window->selectRow(row);
        window->btn4Click();
        expected.erase(expected.begin() + row);
    }
};

TEST_F(KestrumManyTasksTest, ManySavedTasksComeBackInTheirOrderWithTheirCells) {
    const std::vector<SavedTask> expected = writeSavedTasks(3000);
    openShown();
    EXPECT_EQ(firstDifference(expected), "");
    // The list opens at its first row.
    EXPECT_EQ(window->lv1->indexAt(QPoint(1, 1)).row(), 0);
}

TEST_F(KestrumManyTasksTest, AddingAndDeletingAmongManyTasksKeepTheOrderAndTheTaskFile) {
    std::vector<SavedTask> expected = writeSavedTasks(2000);
    openShown();
    const SavedTask middle = expected[1000];
    deleteRow(1000, expected);
    deleteRow(0, expected);
    deleteRow(static_cast<int>(expected.size()) - 1, expected);
    // With its file: a finished task's file goes too.
    ASSERT_EQ(expected[500].state, kFinished);
    const QString finishedFile = QString::fromStdString(expected[500].path);
    window->selectRow(500);
    window->dfsdf1Click();
    expected.erase(expected.begin() + 500);
    EXPECT_FALSE(QFileInfo::exists(finishedFile));
    EXPECT_EQ(window->FindLV(middle.path), -1);

    // Added as the new-task dialog adds them, last: a new path, and the deleted one again; a
    // path listed already is refused.
    auto add = [&](const std::string& path, const std::string& host) {
        auto record = std::make_unique<TaskRecord>();
        record->Host = host;
        record->SavePath = path;
        record->Request = "GET /new HTTP/1.1\r\nHost: " + host;
        const std::string url = "http://" + host + "/new";
        SavedTask row{path,
                      "0",
                      host,
                      80,
                      record->Request,
                      {QFileInfo(QString::fromStdString(path)).fileName(),
                       {},
                       {},
                       {},
                       {},
                       QString::fromStdString(url)},
                      kNew};
        const int at = window->addTask(std::move(record), url);
        if (at >= 0) {
            expected.push_back(std::move(row));
        }
        return at;
    };
    EXPECT_EQ(add(file("fresh.bin").toStdString(), "n.example"), 1996);
    EXPECT_EQ(add(middle.path, "m.example"), 1997);
    EXPECT_EQ(add(expected[10].path, "x.example"), -1);
    EXPECT_EQ(firstDifference(expected), "");

    window->close();
    std::string stored;
    for (const SavedTask& task : expected) {
        stored += storedRecord(task);
    }
    EXPECT_EQ(content(folder.filePath(QStringLiteral("data"))).toStdString(), stored);

    // Started again, the rows come back as the file now has them: the added ones, of unknown
    // size, with their files (none) looked at again.
    for (SavedTask* task : {&expected.end()[-2], &expected.end()[-1]}) {
        task->cells[1] = QStringLiteral("未知大小");
        task->cells[2] = QStringLiteral("0");
    }
    openShown();
    EXPECT_EQ(firstDifference(expected), "");
}

TEST_F(KestrumManyTasksTest, EveryRowShowsItsStatePictureWhole) {
    // The first row has no picture (its size is unknown); the rows after it have one.
    writeSavedTasks(3);
    openShown();
    ASSERT_EQ(window->state(0), kNew);
    ASSERT_EQ(window->state(1), kFinished);
    const int picture = window->lv1->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const QAbstractItemModel* model = window->lv1->model();
    for (int row = 0; row < 3; ++row) {
        EXPECT_GE(window->lv1->visualRect(model->index(row, 0)).height(), picture) << row;
    }
}

TEST_F(KestrumManyTasksTest, KeysMoveThroughTheRowsAsInAList) {
    writeSavedTasks(50);
    openShown();
    window->lv1->setFocus();
    window->selectRow(20);
    struct Case {
        const char* name;
        Qt::Key key;
        int row;
    };
    const Case cases[] = {
        {"End goes to the last row", Qt::Key_End, 49},
        {"Home goes to the first row", Qt::Key_Home, 0},
        {"Down goes to the next row", Qt::Key_Down, 1},
        {"Right stays on the row", Qt::Key_Right, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(window->lv1, c.key);
        EXPECT_EQ(window->findLVSelect(), c.row);
    }
}

}  // namespace
