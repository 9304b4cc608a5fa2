#include "InstallFolder.h"

#include "common/WriteAll.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// The C library's reason, the one source of every reason the updater gives for a file.
[[noreturn]] void fileError(const QString& path, int error) {
    throw std::runtime_error("Cannot create file \"" + path.toStdString() + "\". " +
                             std::strerror(error));
}

[[noreturn]] void refuse(const QString& entry, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("升级文件“%1”已拒绝：%2。升级已停止。").arg(entry, why).toStdString());
}

}  // namespace

void InstallFolder::OwnedFd::reset(int next) {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = next;
}

InstallFolder::Entry::Entry(int folderFd, QString path)
    : folder_(folderFd), path_(std::move(path)) {}

qint64 InstallFolder::Entry::writeData(const char* data, qint64 size) {
    if (!writeAll(file_.fd(), data, static_cast<size_t>(size))) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO)));
        return -1;
    }
    return size;
}

void InstallFolder::Entry::commit() {
    close();
    if (const int error = file_.commit(); error != 0) {
        fileError(path_, error);
    }
}

InstallFolder::InstallFolder(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.fd < 0) {
        fileError(path, errno);
    }
    // The folder as opened, for the messages: where its files really go.
    path_ = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd_.fd));
}

std::unique_ptr<InstallFolder::Entry> InstallFolder::replace(const QString& entry) const {
    const QString relative = QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = path_ + QLatin1Char('/') + relative;
    if (relative.startsWith(QLatin1Char('/'))) {
        refuse(entry, QStringLiteral("升级文件只能是程序目录之内的相对路径"));
    }
    const QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral(".."))) {
        refuse(entry, QStringLiteral("升级文件的名称不能含有“..”"));
    }
    const auto linkInPath = [&](const QString& link) {
        refuse(entry, QStringLiteral("“%1”是符号链接，升级文件不能经过符号链接").arg(link));
    };

    OwnedFd folder(::dup(fd_.fd));
    if (folder.fd < 0) {
        fileError(path, errno);
    }
    QString reached;  // the entry as far as it was walked, for naming a link met on the way
    const auto walk = [&](const QString& part) {
        reached += (reached.isEmpty() ? QString() : QStringLiteral("/")) + part;
    };
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i] == QLatin1String(".")) {
            continue;
        }
        walk(parts[i]);
        const QByteArray name = QFile::encodeName(parts[i]);
        struct stat st {};
        if (::fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fileError(path, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            linkInPath(reached);
        }
        // No link is followed even if one took the folder's place since the look.
        const int next =
            ::openat(folder.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            fileError(path, errno);
        }
        folder.reset(next);
    }
    const QString last = parts.last();
    if (last.isEmpty() || last == QLatin1String(".")) {
        fileError(path, EISDIR);  // an address ending in "/" names no file
    }
    walk(last);
    const QByteArray name = QFile::encodeName(last);
    struct stat st {};
    if (::fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            linkInPath(reached);
        }
        if (S_ISDIR(st.st_mode)) {
            fileError(path, EISDIR);
        }
    }
    auto file = std::make_unique<Entry>(folder.release(), path);
    if (const int error = file->file_.open(file->folder_.fd, name.toStdString()); error != 0) {
        fileError(path, error);
    }
    file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return file;
}
