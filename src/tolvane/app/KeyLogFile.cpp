#include "KeyLogFile.h"

#include "common/FileSystemName.h"
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keylogfile {

QString defaultPath(const userruntime::Bases& bases) {
    const userruntime::Place place =
        userruntime::place(bases, QStringLiteral("tolvane"), QStringLiteral("tolvane-sslkeys.log"));
    return place.usable() ? place.path : QString();
}

QString path(const ProfileFile& settings, const userruntime::Bases& bases) {
    const std::string named =
        settings.readString(settingkeys::kSystem, settingkeys::kKeyLogFile, "");
    return named.empty() ? defaultPath(bases) : fsname::toQt(named);
}

QString prepare(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("没有可以存放密钥日志文件的私有文件夹。");
    }
    const std::string name = fsname::toSystem(fsname::fromQt(path));
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return QStringLiteral("无法创建密钥日志文件“%1”：%2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // A file a browser or curl made first is readable by everyone (their umask): the secrets
    // are this user's alone, so a file of this user's is made so.
    struct stat st {};
    const bool tightened = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                           ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    const int failure = errno;
    ::close(fd);
    if (!tightened) {
        return QStringLiteral("密钥日志文件“%1”别的用户也能读，又不能改成只给你读写：%2")
            .arg(path, QString::fromLocal8Bit(std::strerror(failure)));
    }
    return {};
}

}  // namespace keylogfile
