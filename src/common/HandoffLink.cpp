#include "HandoffLink.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <unistd.h>

namespace handofflink {

QString socketPath() {
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty() && QDir(runtimeFolder).exists()) {
        return QDir(runtimeFolder).filePath(QStringLiteral("kestrum.sock"));
    }
    const QString folder = QStringLiteral("/tmp/kestrum-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);  // an existing one is checked
    return folder + QStringLiteral("/kestrum.sock");
}

}  // namespace handofflink
