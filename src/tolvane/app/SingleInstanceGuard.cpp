#include "SingleInstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

QString SingleInstanceGuard::defaultLockPath() {
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty() && QDir(runtimeFolder).exists()) {
        return QDir(runtimeFolder).filePath(QStringLiteral("hkOneCopy"));
    }
    return QStringLiteral("/tmp/hkOneCopy-%1").arg(::getuid());
}

SingleInstanceGuard::SingleInstanceGuard(QString lockPath) : lockPath_(std::move(lockPath)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool SingleInstanceGuard::acquire() {
    if (fd_ >= 0) {
        return true;
    }
    // O_NOFOLLOW: a link planted in a shared folder must not make us open another file.
    int fd = ::open(QFile::encodeName(lockPath_).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Without a lock file no second instance can be told apart; let this one run.
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}
