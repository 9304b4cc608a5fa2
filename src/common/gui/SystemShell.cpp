#include "SystemShell.h"

#include "common/ProgramFolder.h"

#include <QDesktopServices>
#include <QProcess>

bool SystemShell::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool SystemShell::startProgram(const QString& program, const QStringList& arguments) {
    return ::startProgram(program, arguments);
}

bool SystemShell::startProgramWith(const QString& program, const QStringList& arguments,
                                   const QStringList& environment) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) {
        const qsizetype equals = entry.indexOf(u'=');
        variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(variables);
    return process.startDetached();
}
