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
    TolvaneApp::Environment environment{programfolder::path(), userruntime::Bases::ofSession(),
                                        &dialogs, &shell};
    environment.mainWindowShown = [&dialogs](QWidget& mainWindow) {
        dialogs.setParent(&mainWindow);
    };
    TolvaneApp tolvane(std::move(environment));
    if (!tolvane.start()) {
        return 0;
    }
    return application.exec();
}
