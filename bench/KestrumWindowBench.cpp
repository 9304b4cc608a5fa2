// The real Kestrum window, in two measures:
//
//   kestrum-window-bench SAVEPATH HOST PORT PATH
//     one download: how much of the window thread's CPU time the task costs while its worker
//     runs at loopback speed (offscreen).
//   kestrum-window-bench tasks [N...]
//     for each N (10, 10000 and 40000 unless given): the start with N saved tasks, from the
//     window's making to the list's first paint, and the window thread's CPU time (median) for
//     adding a task and for deleting one: in all, with the paint that shows the change, and the
//     list's own part before that paint. Runs on the platform QT_QPA_PLATFORM names (offscreen
//     when unset; xvfb-run with "xcb" shows it).
#include "common/Dialogs.h"
#include "common/Shell.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/TaskFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

class NoDialogs : public Dialogs {
  public:
    Answer message(Kind, const QString&, Buttons, const QString&) override { return Answer::Yes; }
    void errorBox(const QString& text) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        return {};
    }
    std::optional<QString> openFile(const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return {};
    }
};

class NoShell : public Shell {
  public:
    bool openUrl(const QUrl&) override { return true; }
    bool startProgram(const QString&, const QStringList&) override { return true; }
    bool startProgramWith(const QString&, const QStringList&, const QStringList&) override {
        return true;
    }
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int downloadOne(char** argv) {
    QTemporaryDir programFolder;
    NoDialogs dialogs;
    NoShell shell;
    KestrumWindow window(programFolder.path(), dialogs, shell);
    window.FormCreate();
    window.show();

    const std::string savePath = argv[1];
    const std::string host = argv[2];
    const auto port = static_cast<uint16_t>(std::atoi(argv[3]));
    const std::string request =
        std::string("GET ") + argv[4] + " HTTP/1.1\r\nHost: " + host + ":" + argv[3];
    auto task = std::make_unique<TaskRecord>();
    task->Host = host;
    task->Port = port;
    task->SavePath = savePath;
    task->Request = request;
    window.addTask(std::move(task), {});

    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    window.DownFile(savePath, host, request, port);
    // The window's own event loop runs until the task is over.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (window.state(0) == kFinished || window.state(0) == kFailed || wall.elapsed() > 600000) {
            loop.quit();
        }
    });
    check.start(100);
    loop.exec();
    std::printf("state %d\nseconds %.3f\nwindow-thread-cpu-seconds %.3f\ndone-cell %s\n",
                window.state(0), static_cast<double>(wall.elapsed()) / 1000.0,
                threadCpuSeconds() - cpuBefore, window.cell(0, 2).toLocal8Bit().constData());
    window.close();
    return window.state(0) == kFinished ? 0 : 1;
}

std::string requestFor(int task) {
    return "GET /files/file-" + std::to_string(task) +
           ".bin HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1:8080";
}

// A task file of count tasks in three kinds, as years of use leave them: finished (its file
// whole), paused (its file shorter than its size) and of unknown size.
void writeSavedTasks(const QString& programFolder, const QString& downloads, int count) {
    const std::string folder = QFile::encodeName(downloads).toStdString() + "/";
    std::vector<taskfile::StoredTask> tasks;
    for (int task = 0; task < count; ++task) {
        const std::string path = folder + "file-" + std::to_string(task) + ".bin";
        std::string size = "0";
        if (task % 3 == 1) {
            size = "1";
            QFile whole(QFile::decodeName(path.c_str()));
            whole.open(QIODevice::WriteOnly);
            whole.write("x");
        } else if (task % 3 == 2) {
            size = "1000";
        }
        tasks.push_back({path, size, "127.0.0.1", 8080, requestFor(task)});
    }
    QFile data(QDir(programFolder).filePath(QStringLiteral("data")));
    data.open(QIODevice::WriteOnly);
    const std::string text = taskfile::write(tasks);
    data.write(text.data(), static_cast<qint64>(text.size()));
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Runs the window's events until the list has painted once more after now.
void untilListPainted(KestrumWindow& window) {
    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            seen = seen || event->type() == QEvent::Paint;
            return false;
        }
    } paint;
    window.lv1->viewport()->installEventFilter(&paint);
    window.lv1->viewport()->update();
    QElapsedTimer bound;
    bound.start();
    while (!paint.seen && bound.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QApplication::processEvents();  // the paint itself ends within this round
    window.lv1->viewport()->removeEventFilter(&paint);
}

// A change's cost on the window thread: the list's own work (the model, the selection, the
// rows' sizes) and then the paint that shows it, which depends on what the visible rows hold.
struct ChangeCost {
    std::vector<double> list;
    std::vector<double> total;

    // Runs the change, then the events until the list has painted it.
    template <typename Change>
    void measure(KestrumWindow& window, Change change) {
        const double before = threadCpuSeconds();
        change();
        const double changed = threadCpuSeconds();
        untilListPainted(window);
        list.push_back(changed - before);
        total.push_back(threadCpuSeconds() - before);
    }
    double listMicros() const { return median(list) * 1e6; }
    double totalMicros() const { return median(total) * 1e6; }
};

struct TasksResult {
    int tasks = 0;
    double startSeconds = 0;
    ChangeCost add;
    ChangeCost remove;
    bool allShown = false;
};

TasksResult measureTasks(int count) {
    constexpr int kChanges = 200;
    QTemporaryDir programFolder;
    const QString downloads = QDir(programFolder.path()).filePath(QStringLiteral("dl"));
    QDir().mkpath(downloads);
    writeSavedTasks(programFolder.path(), downloads, count);
    NoDialogs dialogs;
    NoShell shell;

    TasksResult result;
    result.tasks = count;
    QElapsedTimer start;
    start.start();
    KestrumWindow window(programFolder.path(), dialogs, shell);
    window.FormCreate();
    window.show();
    untilListPainted(window);
    result.startSeconds = static_cast<double>(start.nsecsElapsed()) / 1e9;
    result.allShown = window.taskCount() == count;

    // As the new-task dialog adds one (its path looked up first), then the list shows it.
    const std::string folder = QFile::encodeName(downloads).toStdString() + "/";
    for (int added = 0; added < kChanges; ++added) {
        auto task = std::make_unique<TaskRecord>();
        task->Host = "127.0.0.1";
        task->Port = 8080;
        task->SavePath = folder + "new-" + std::to_string(added) + ".bin";
        task->Request = requestFor(count + added);
        result.add.measure(window, [&] {
            if (window.FindLV(task->SavePath) < 0) {
                const std::string url = taskfile::urlCell(task->Host, task->Port, task->Request);
                window.selectRow(window.addTask(std::move(task), url));
            }
        });
    }

    // Deleted from the middle of the list, as the user picks one.
    for (int deleted = 0; deleted < kChanges; ++deleted) {
        result.remove.measure(window, [&] {
            window.selectRow(window.taskCount() / 2);
            window.btn4Click();
        });
    }
    result.allShown = result.allShown && window.taskCount() == count;
    window.hide();
    return result;
}

int manyTasks(int argc, char** argv) {
    std::vector<int> counts;
    for (int arg = 2; arg < argc; ++arg) {
        counts.push_back(std::atoi(argv[arg]));
    }
    if (counts.empty()) {
        counts = {10, 10000, 40000};
    }
    std::vector<TasksResult> results;
    std::printf("%8s %10s %10s %12s %10s %12s\n", "tasks", "start-s", "add-us", "add-list-us",
                "delete-us", "delete-list-us");
    bool allShown = true;
    for (int count : counts) {
        results.push_back(measureTasks(count));
        const TasksResult& r = results.back();
        allShown = allShown && r.allShown;
        std::printf("%8d %10.3f %10.1f %12.1f %10.1f %12.1f%s\n", r.tasks, r.startSeconds,
                    r.add.totalMicros(), r.add.listMicros(), r.remove.totalMicros(),
                    r.remove.listMicros(), r.allShown ? "" : "  (tasks missing)");
        std::fflush(stdout);
    }
    const auto [fewest, most] = std::minmax_element(
        results.begin(), results.end(),
        [](const TasksResult& a, const TasksResult& b) { return a.tasks < b.tasks; });
    std::printf("at %d tasks / at %d: add %.2f (list %.2f), delete %.2f (list %.2f)\n", most->tasks,
                fewest->tasks, most->add.totalMicros() / fewest->add.totalMicros(),
                most->add.listMicros() / fewest->add.listMicros(),
                most->remove.totalMicros() / fewest->remove.totalMicros(),
                most->remove.listMicros() / fewest->remove.listMicros());
    return allShown ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "tasks") {
        return manyTasks(argc, argv);
    }
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: kestrum-window-bench SAVEPATH HOST PORT PATH\n"
                     "       kestrum-window-bench tasks [N...]\n");
        return 2;
    }
    return downloadOne(argv);
}
