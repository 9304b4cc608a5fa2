#include "FileReplace.h"

#include "WriteAll.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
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

}  // namespace

int replaceFileContent(const std::string& linkOrPath, std::string_view content) {
    const std::string path = fileBehind(linkOrPath);
    struct stat st {};
    mode_t mode = newFileMode();
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return EACCES;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            return errno;
        }
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, content.data(), content.size()) ||
        ::fsync(fd) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}
