#include "ProgramStarter.h"

#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/ProgramFolder.h"
#include "common/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

ProgramStarter::ProgramStarter(Shell& shell, QString winePrefix)
    : shell_(shell), winePrefix_(std::move(winePrefix)) {}

QString ProgramStarter::unixPath(const QString& windowsPath) const {
    if (windowsPath.size() < 2 || windowsPath[1] != QLatin1Char(':')) {
        return {};
    }
    const QString drive =
        QDir(winePrefix_).filePath(QStringLiteral("dosdevices/") + windowsPath.left(2).toLower());
    const QString driveRoot = QFileInfo(drive).canonicalFilePath();
    if (driveRoot.isEmpty()) {
        return {};
    }
    QString rest = windowsPath.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return driveRoot + rest;
}

bool ProgramStarter::startManager(const std::string& path) {
    const QString given = fsname::toQt(path);
    const QString local = given.startsWith(QLatin1Char('/')) ? given : unixPath(given);
    if (!local.isEmpty()) {
        const QFileInfo info(local);
        const QString found = programfolder::findFile(info.absolutePath(), info.fileName());
        if (!found.isEmpty() && QFileInfo(found).isExecutable()) {
            return shell_.startProgram(found);
        }
    }
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty()) {
        return false;
    }
    return shell_.startProgram(wine, {local.isEmpty() ? given : local});
}

bool ProgramStarter::startCommandLine(const std::string& commandLine, const std::string& address) {
    // The line holds the program's path, which reaches the system as a file name.
    QStringList arguments = QProcess::splitCommand(fsname::toQt(commandLine));
    if (arguments.isEmpty()) {
        return false;
    }
    const QString program = arguments.takeFirst();
    for (QString& argument : arguments) {
        if (argument == QStringLiteral("%u")) {
            argument = gbk::decode(address);
        }
    }
    return shell_.startProgram(program, arguments);
}
