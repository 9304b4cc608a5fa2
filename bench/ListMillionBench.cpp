// The capture list at a million rows, through a real view (offscreen): how long the user
// waits for the rows to appear, a scroll to the end, selecting everything, opening a
// category view and clearing.
#include "tolvane/app/CaptureListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CaptureStore store;
    CaptureListModel model(store, CaptureList::All, {"type", "direction", "address", "note"});
    CaptureListModel category(store, CaptureList::Category, {"direction", "address"});
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&model);
    view.resize(800, 600);
    view.show();

    const char* types[] = {"video", "audio", "picture"};
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    for (int i = 0; i < rows; ++i) {
        CaptureRow row;
        row.caption = types[i % 3];
        row.direction = "out";
        row.address = makeSharedText("http://media.example/dir/" + std::to_string(i) + ".mp3");
        store.append(CaptureList::All, std::move(row));
    }
    auto time = [](const char* what, auto&& step) {
        QElapsedTimer timer;
        timer.start();
        step();
        const qint64 stepped = timer.elapsed();
        QApplication::processEvents();
        std::printf("%-28s %8lld ms (%lld ms before the view repaints)\n", what,
                    static_cast<long long>(timer.elapsed()), static_cast<long long>(stepped));
    };
    time("show the new rows", [&] { model.flush(); });
    time("scroll to the end",
         [&] { view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum()); });
    time("select all", [&] { view.selectAll(); });
    time("select one", [&] { view.selectRow(5); });
    time("open a category view", [&] {
        store.rebuildCategory("audio");
        category.flush();
    });
    time("clear the list (store)", [&] { store.clear(CaptureList::All); });
    time("clear the list (view)", [&] { model.flush(); });
    return 0;
}
