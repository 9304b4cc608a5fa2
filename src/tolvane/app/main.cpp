#include "MainWindow.h"
#include "TolvaneApp.h"
#include "common/ProgramFolder.h"
#include "common/gui/ChineseDesktop.h"
#include "common/gui/QtDialogs.h"
#include "common/gui/SystemShell.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    chinesedesktop::install(application);

    QtDialogs dialogs;
    SystemShell shell;
    TolvaneApp tolvane({programfolder::path(), userruntime::Bases::ofSession(), &dialogs, &shell});
    if (!tolvane.start()) {
        return 0;
    }
    dialogs.setParent(tolvane.mainWindow());
    return application.exec();
}
