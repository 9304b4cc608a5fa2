#include "SingleInstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

userruntime::Place SingleInstanceGuard::lockPlace(const userruntime::Bases& bases) {
    return userruntime::place(bases, QStringLiteral("tolvane"), QStringLiteral("hkOneCopy"));
}

SingleInstanceGuard::SingleInstanceGuard(userruntime::Place lock) : lock_(std::move(lock)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int SingleInstanceGuard::openLockFile(QString& reason) const {
    if (!lock_.usable()) {
        reason = lock_.refusal;
        return -1;
    }
    // O_NOFOLLOW: a link in place of the lock must not make us open another file.
    const int fd = ::open(QFile::encodeName(lock_.path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = QStringLiteral("无法打开“%1”：%2。")
                     .arg(lock_.path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = QStringLiteral("无法读取“%1”：%2。")
                     .arg(lock_.path, QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        reason = userruntime::refusalOf(st, lock_.path);
    }
    if (!reason.isEmpty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SingleInstanceGuard::acquire() {
    if (fd_ >= 0) {
        return true;
    }
    QString reason;
    const int fd = openLockFile(reason);
    if (fd < 0) {
        problem_ = reason + QStringLiteral("\n本次运行不能防止Tolvane被重复启动。");
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}
