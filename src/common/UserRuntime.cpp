#include "UserRuntime.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace userruntime {

Bases Bases::ofSession() {
    return {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp")};
}

QString refusalOf(const struct stat& st, const QString& path) {
    if (st.st_uid != ::getuid()) {
        return QStringLiteral("“%1”属于另一个用户（uid %2），不能使用。").arg(path).arg(st.st_uid);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("“%1”可被其他用户写入，不能使用。").arg(path);
    }
    return {};
}

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The session's own folder, when it names one this user may trust. The session chose it, so a
// link there is followed; what counts is the folder it leads to.
bool isTrustedRuntimeFolder(const QString& folder) {
    struct stat st {};
    return !folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && refusalOf(st, folder).isEmpty();
}

// The program's folder under the shared folder, made private when missing. One that is there
// already may have been put there by anyone, so it is looked at as it is (a link is not
// followed) and refused unless it is this user's private folder.
QString refusalOfPrivateFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("无法创建文件夹“%1”：%2。").arg(folder, systemError(errno));
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        return QStringLiteral("无法读取文件夹“%1”：%2。").arg(folder, systemError(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("“%1”不是文件夹（可能是链接），不能使用。").arg(folder);
    }
    return refusalOf(st, folder);
}

}  // namespace

Place place(const Bases& bases, const QString& program, const QString& name) {
    if (isTrustedRuntimeFolder(bases.runtimeFolder)) {
        return {QDir(bases.runtimeFolder).filePath(name), {}};
    }
    const QString folder =
        QDir(bases.sharedFolder).filePath(QStringLiteral("%1-%2").arg(program).arg(::getuid()));
    QString refusal = refusalOfPrivateFolder(folder);
    if (!refusal.isEmpty()) {
        return {{}, std::move(refusal)};
    }
    return {QDir(folder).filePath(name), {}};
}

}  // namespace userruntime
