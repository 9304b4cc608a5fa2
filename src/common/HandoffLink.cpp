#include "HandoffLink.h"

#include <QDir>

#include <unistd.h>

namespace handofflink {

QString socketPath() {
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty() && QDir(runtimeFolder).exists()) {
        return QDir(runtimeFolder).filePath(QStringLiteral("kestrum.sock"));
    }
    return QStringLiteral("/tmp/kestrum-%1.sock").arg(::getuid());
}

}  // namespace handofflink
