// The real Kestrum window (offscreen) through one download: how much of the window thread's
// CPU time the task costs while its worker runs at loopback speed.
//
//   kestrum-window-bench SAVEPATH HOST PORT PATH
#include "common/Dialogs.h"
#include "common/Shell.h"
#include "kestrum/KestrumWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <ctime>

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: kestrum-window-bench SAVEPATH HOST PORT PATH\n");
        return 2;
    }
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
