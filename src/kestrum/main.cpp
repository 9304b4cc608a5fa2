#include "KestrumWindow.h"
#include "common/HandoffLink.h"
#include "common/ProgramFolder.h"
#include "common/gui/ChineseDesktop.h"
#include "common/gui/QtDialogs.h"
#include "common/gui/SystemShell.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    chinesedesktop::install(application);
    QApplication::setApplicationName(QStringLiteral("Kestrum"));
    QtDialogs dialogs;
    SystemShell shell;
    KestrumWindow window(programfolder::path(), dialogs, shell);
    dialogs.setParent(&window);
    window.FormCreate();
    window.listenForHandoff(handofflink::socketPlace());
    window.show();
    return application.exec();
}
