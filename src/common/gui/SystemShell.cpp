#include "SystemShell.h"

#include "common/ProgramFolder.h"

#include <QDesktopServices>

bool SystemShell::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool SystemShell::startProgram(const QString& program, const QStringList& arguments) {
    return ::startProgram(program, arguments);
}
