// The capture list at N rows (default two million), through the view the window uses and,
// side by side, through a tree view (the view the window used before), both offscreen: how
// long the user waits for the rows to appear, for each later batch of a live capture (rows
// that come at the end while the oldest leave, as in a bounded list, or while rows all over
// the list go, as requests replace older ones), a scroll to the end,
// selecting everything, opening a category view and clearing.
//
//   list-million-bench [ROWS]
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/CaptureListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kBatches = 5;
constexpr int kBatchRows = 2500;
constexpr int kScatteredRows = 500;

// The longest wait for one batch through this kind of view.
template <typename View>
qint64 measure(const char* name, int rows) {
    std::printf("%s, %d rows\n", name, rows);
    CaptureStore store;
    CaptureListModel model(store, CaptureList::All, {"type", "direction", "address", "note"});
    CaptureListModel category(store, CaptureList::Category, {"direction", "address"});
    View view;
    if constexpr (std::is_same_v<View, QTreeView>) {
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
    }
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&model);
    view.resize(800, 600);
    view.show();

    const char* types[] = {"video", "audio", "picture"};
    int appended = 0;
    RowId oldest = 1;
    auto append = [&](int count) {
        for (int i = 0; i < count; ++i, ++appended) {
            CaptureRow row;
            row.caption = types[appended % 3];
            row.direction = "out";
            row.address =
                makeSharedText("http://media.example/dir/" + std::to_string(appended) + ".mp3");
            store.append(CaptureList::All, std::move(row));
        }
    };
    auto removeOldest = [&](int count) {
        for (int i = 0; i < count; ++i) {
            store.remove(CaptureList::All, oldest++);
        }
    };
    append(rows);
    auto time = [](const char* what, auto&& step) {
        QElapsedTimer timer;
        timer.start();
        step();
        const qint64 stepped = timer.elapsed();
        QApplication::processEvents();
        const qint64 total = timer.elapsed();
        std::printf("  %-36s %8lld ms (%lld ms before the view repaints)\n", what,
                    static_cast<long long>(total), static_cast<long long>(stepped));
        return total;
    };
    time("show the new rows", [&] { model.flush(); });
    view.setCurrentIndex(model.index(rows / 2, 0));
    qint64 worstBatch = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        append(kBatchRows);
        removeOldest(kBatchRows);
        worstBatch = std::max(worstBatch,
                              time("a batch: 2,500 rows come, 2,500 go", [&] { model.flush(); }));
    }
    // Requests that replace older ones: their rows go from all over the list.
    for (int batch = 0; batch < kBatches; ++batch) {
        append(kBatchRows);
        for (int i = 0; i < kScatteredRows; ++i) {
            store.remove(CaptureList::All,
                         oldest + 1 + static_cast<RowId>(i) * (rows / kScatteredRows));
        }
        ++oldest;
        worstBatch = std::max(
            worstBatch, time("a batch: 2,500 come, 500 here and there go", [&] { model.flush(); }));
    }
    time("scroll to the end",
         [&] { view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum()); });
    time("select all", [&] { view.selectAll(); });
    time("select one", [&] { view.setCurrentIndex(model.index(5, 0)); });
    time("open a category view", [&] {
        store.rebuildCategory("audio");
        category.flush();
    });
    time("clear the list (store)", [&] { store.clear(CaptureList::All); });
    time("clear the list (view)", [&] { model.flush(); });
    return worstBatch;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000000;
    const qint64 tree = measure<QTreeView>("tree view (before)", rows);
    const qint64 list = measure<CaptureListView>("capture list view", rows);
    std::printf("worst batch: tree view %lld ms, capture list view %lld ms (%.1fx faster)\n",
                static_cast<long long>(tree), static_cast<long long>(list),
                static_cast<double>(tree) / static_cast<double>(std::max<qint64>(list, 1)));
    return 0;
}
