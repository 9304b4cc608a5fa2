#include "FileReplace.h"

#include "WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

// A link is followed to the file it names, so that file gets the content (as an append to
// the link would) and the link stays; a path that names nothing yet is taken as it is.
std::string fileBehind(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string file(resolved);
    std::free(resolved);
    return file;
}

// The mode a newly made file gets: read and write for all, less the process's mask, as
// any program's new file. A shared program folder (group-writable with a mask of 002) keeps
// its settings file writable for the group. The mask is read, not set and put back, which
// would change it for a moment under the other threads.
mode_t newFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            const size_t digits = line.find_first_not_of(" \t", 6);
            unsigned mask = 0;
            if (digits != std::string::npos &&
                std::from_chars(line.data() + digits, line.data() + line.size(), mask, 8).ec ==
                    std::errc()) {
                return 0666 & ~static_cast<mode_t>(mask);
            }
        }
    }
    return 0644;  // the usual mask, on a kernel that does not show it
}

// Six random letters and digits for a new file's name. Safety comes from creating it
// exclusively; the randomness only keeps the tries few when someone else's name is there.
std::string randomSuffix() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        c = kAlphabet[pick(generator)];
    }
    return suffix;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    discard();
}

int ReplacementFile::open(int folderFd, const std::string& name) {
    discard();
    struct stat st {};
    mode_t mode = newFileMode();
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        mode = st.st_mode & 07777;
        if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return EACCES;
        }
        if (::faccessat(folderFd, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
    }
    // Created exclusively and never through a link, so a name someone else placed there
    // first is never written into; a few tries pass such names by.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = name + "." + randomSuffix();
        const int fd = ::openat(folderFd, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        folderFd_ = folderFd;
        name_ = name;
        temporary_ = std::move(temporary);
        fd_ = fd;
        if (::fchmod(fd_, mode) != 0) {
            const int error = errno;
            discard();
            return error;
        }
        return 0;
    }
    return EEXIST;
}

int ReplacementFile::commit() {
    if (fd_ < 0) {
        return EBADF;
    }
    int error = ::fsync(fd_) != 0 ? errno : 0;
    if (::close(fd_) != 0 && error == 0) {
        error = errno;
    }
    fd_ = -1;
    if (error == 0 && ::renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) != 0) {
        error = errno;
    }
    if (error == 0) {
        temporary_.clear();
    }
    discard();
    return error;
}

void ReplacementFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlinkat(folderFd_, temporary_.c_str(), 0);
        temporary_.clear();
    }
}

int replaceFileContent(const std::string& path, std::string_view content) {
    FileReplacement replacement;
    if (const int error = replacement.begin(path); error != 0) {
        return error;
    }
    return replacement.commit(content);
}

FileReplacement::Folder::~Folder() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int FileReplacement::begin(const std::string& linkOrPath) {
    if (folder_.fd >= 0) {
        return EBUSY;  // one replacement per object
    }
    const std::string path = fileBehind(linkOrPath);
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder_.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_.fd < 0) {
        return errno;
    }
    return file_.open(folder_.fd, name);
}

int FileReplacement::commit(std::string_view content) {
    if (file_.fd() < 0) {
        return EBADF;
    }
    if (!writeAll(file_.fd(), content.data(), content.size())) {
        return errno != 0 ? errno : EIO;
    }
    return file_.commit();
}
