// The capture list at a million rows, through the kind of view the window uses (offscreen):
// how long the user waits for the rows to appear, for each later batch of a live capture, a
// scroll to the end, selecting everything, opening a category view and clearing.
#include "tolvane/app/CaptureListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CaptureStore store;
    CaptureListModel model(store, CaptureList::All, {"type", "direction", "address", "note"});
    CaptureListModel category(store, CaptureList::Category, {"direction", "address"});
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&model);
    view.resize(800, 600);
    view.show();

    const char* types[] = {"video", "audio", "picture"};
    int appended = 0;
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
    append(argc > 1 ? std::atoi(argv[1]) : 1000000);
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
    // A live capture adds a batch at a time; the view lays out all its rows again for each.
    for (int batch = 0; batch < 5; ++batch) {
        append(2500);
        time("show a batch of 2,500 rows", [&] { model.flush(); });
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
    return 0;
}
