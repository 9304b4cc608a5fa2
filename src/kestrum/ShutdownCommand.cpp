#include "ShutdownCommand.h"

#include "common/FileSystemName.h"
#include "common/SettingKeys.h"

#include <QFileInfo>
#include <QStandardPaths>

ShutdownCommand ShutdownCommand::read(const ProfileFile& settings) {
    using namespace settingkeys::downpath;
    const QStringList words =
        fsname::toQt(settings.readString(kSystem, kShutdownCommand, kDefaultShutdownCommand))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return {};
    }
    return {words.first(), words.mid(1)};
}

bool ShutdownCommand::found() const {
    if (program.isEmpty()) {
        return false;
    }
    const QFileInfo absolute(program);
    return absolute.isAbsolute() ? absolute.isExecutable()
                                 : !QStandardPaths::findExecutable(program).isEmpty();
}
