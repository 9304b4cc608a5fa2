// Opening the filter dialog over a capture list of a million rows (offscreen), as the window
// does it: the address column taken from the store, the sites collected, the dialog shown.
//
//   filter-dialog-million-bench [ROWS] [HOSTS]      (defaults 1000000 and 20000)
#include "common/gui/QtDialogs.h"
#include "tolvane/app/FilterDialog.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int hosts = argc > 2 ? std::atoi(argv[2]) : 20000;
    PcapNet unbound;
    CaptureCore core(unbound, [] { return std::vector<std::string>{"192.168.1.10"}; });
    for (int i = 0; i < rows; ++i) {
        // Hosts repeat in both letter cases, as real pages write them.
        const std::string host = (i % 2 ? "MEDIA" : "media") + std::to_string(i % hosts);
        core.store.append(CaptureList::All,
                          CaptureRow{0,
                                     "audio",
                                     "out",
                                     makeSharedText("http://" + host + ".example/dir/" +
                                                    std::to_string(i) + ".mp3"),
                                     {},
                                     nullptr});
    }
    QtDialogs dialogs;
    QElapsedTimer timer;
    timer.start();
    const std::vector<SharedText> addresses = core.store.addresses(CaptureList::All);
    const qint64 taken = timer.elapsed();
    FilterDialog dialog(core.handler, dialogs, addresses, nullptr);
    const qint64 built = timer.elapsed();
    dialog.show();
    QApplication::processEvents();
    const qint64 shown = timer.elapsed();
    std::printf("rows %d, sites %d\n", rows, dialog.CBB3->count());
    std::printf("address column taken  %6lld ms\n", static_cast<long long>(taken));
    std::printf("dialog built          %6lld ms\n", static_cast<long long>(built));
    std::printf("dialog shown          %6lld ms (goal 500)\n", static_cast<long long>(shown));
    return 0;
}
