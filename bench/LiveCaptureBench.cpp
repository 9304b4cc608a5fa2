// The real capture engine on a live adapter, with the capture list shown in a view
// (offscreen), while a timer measures how late the window's event loop answers. Run it on one
// end of a veth pair while frames are replayed onto the other (bench/live-vs-replay.sh); once
// the stop file appears and no frame has come for a second the run ends, the rows go to
// standard output as tolvane-replay writes them, and the frames handled, the library's counts
// and the worst event-loop delay to standard error.
//
//   live-capture-bench --adapter IF --local ADDR --mode address|packet [--settings FILE]
//                      --stop PATH
#include "ReplayRows.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/CaptureListView.h"

#include <pcap/pcap.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kTickMs = 5;
// Once told to stop, the run goes on until no frame has come for this long.
constexpr qint64 kQuietMs = 1000;

// The run's counts, read from its handle just before the engine closes it.
pcap_stat lastCounts{};
// Frames the engine has been handed, counted on their way in.
std::atomic<uint64_t> handled{0};
pcap_handler engineCallback = nullptr;

void countThenHandle(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    handled.fetch_add(1, std::memory_order_relaxed);
    engineCallback(user, header, bytes);
}

int loopCounting(pcap_t* handle, int count, pcap_handler callback, u_char* user) {
    engineCallback = callback;
    return pcap_loop(handle, count, countThenHandle, user);
}

void closeAfterCounting(pcap_t* handle) {
    pcap_stats(handle, &lastCounts);
    pcap_close(handle);
}

int usage() {
    std::fprintf(stderr,
                 "usage: live-capture-bench --adapter IF --local ADDR --mode address|packet "
                 "[--settings FILE] --stop PATH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string adapter, local, mode, settings, stop;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        std::string* value = arg == "--adapter"    ? &adapter
                             : arg == "--local"    ? &local
                             : arg == "--mode"     ? &mode
                             : arg == "--settings" ? &settings
                             : arg == "--stop"     ? &stop
                                                   : nullptr;
        if (value == nullptr) {
            return usage();
        }
        *value = argv[i + 1];
    }
    if (adapter.empty() || local.empty() || (mode != "address" && mode != "packet") ||
        stop.empty()) {
        return usage();
    }

    PcapNet pcap;
    if (!pcap.bind()) {
        std::fprintf(stderr, "live-capture-bench: no capture library\n");
        return 1;
    }
    pcap.loop = loopCounting;
    pcap.close = closeAfterCounting;
    CaptureCore core(pcap, [local] { return std::vector<std::string>{local}; });
    core.handler.ListMode = mode == "packet";
    replayrows::loadSettings(core, settings);

    CaptureListModel model(core.store, CaptureList::All, {"type", "direction", "address", "note"});
    // The list as the window shows it.
    CaptureListView view;
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    // The batches as the model schedules them, each timed: how much of the window's wait the
    // list's own work is.
    qint64 worstBatchMs = 0;
    bool batchDue = false;
    core.store.setPendingListener([&](CaptureList list) {
        if (list != CaptureList::All) {
            return;
        }
        QMetaObject::invokeMethod(
            &model,
            [&] {
                if (batchDue) {
                    return;
                }
                batchDue = true;
                QTimer::singleShot(CaptureListModel::kBatchDelayMs, &model, [&] {
                    batchDue = false;
                    QElapsedTimer batch;
                    batch.start();
                    model.flush();
                    view.viewport()->repaint();
                    worstBatchMs = std::max(worstBatchMs, batch.elapsed());
                });
            },
            Qt::QueuedConnection);
    });

    if (core.run.start(adapter) != CaptureRun::StartResult::Started) {
        std::fprintf(stderr, "live-capture-bench: cannot capture on %s\n", adapter.c_str());
        return 1;
    }
    std::fprintf(stderr, "capturing on %s\n", adapter.c_str());

    // How late each tick comes: the longest the window would have kept the user waiting.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 worstDelayMs = 0;
    uint64_t lastHandled = 0;
    qint64 lastFrameAt = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The first tick waits for the window's first paint; the capture is timed after it.
        const qint64 now = clock.elapsed();
        if (lastTick != 0) {
            worstDelayMs = std::max(worstDelayMs, now - lastTick - kTickMs);
        }
        lastTick = now;
        if (handled != lastHandled) {
            lastHandled = handled;
            lastFrameAt = now;
        }
        if (now - lastFrameAt > kQuietMs && std::filesystem::exists(stop)) {
            ticker.stop();
            application.quit();
        }
    });
    ticker.start(kTickMs);
    QApplication::exec();

    core.run.shutdown();
    model.flush();
    const size_t keptBytes = replayrows::write(core.store, stdout);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "frames handled %llu\nframes received %u\ndropped by the library %u\n"
                 "dropped by the adapter %u\nrows %d\nkept bytes %zu\n"
                 "worst event-loop delay %lld ms\nworst batch (rows and repaint) %lld ms\n",
                 static_cast<unsigned long long>(handled.load()), lastCounts.ps_recv,
                 lastCounts.ps_drop, lastCounts.ps_ifdrop, model.rowCount(), keptBytes,
                 static_cast<long long>(worstDelayMs), static_cast<long long>(worstBatchMs));
    return 0;
}
