#include "NovrelWindow.h"
#include "common/ProgramFolder.h"
#include "common/gui/ChineseDesktop.h"
#include "common/gui/QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    chinesedesktop::install(application);
    QApplication::setApplicationName(QStringLiteral("novrel"));
    QtDialogs dialogs;
    NovrelWindow window(programfolder::path(), dialogs);
    if (!window.updater().FormCreate()) {
        return 0;
    }
    dialogs.setParent(&window);
    window.show();
    return application.exec();
}
