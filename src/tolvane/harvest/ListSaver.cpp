#include "ListSaver.h"

#include "common/Dialogs.h"
#include "common/FileReplace.h"
#include "common/FileSystemName.h"
#include "common/RunGuarded.h"
#include "common/WriteAll.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

const char* const ListSaver::kDialogTitle = "Save file";
const char* const ListSaver::kDialogFilter =
    "文本文件(*.txt)|*.txt|列表文件(*.lst)|*.lst|所有文件|*.*";
const char* const ListSaver::kDialogFileName = "List.txt";

namespace {

// The path in the text as the system names it, which the error box reads as UTF-8.
std::runtime_error fileError(const char* what, const std::string& path, int error) {
    return std::runtime_error(std::string(what) + " \"" + fsname::toSystem(path) + "\". " +
                              std::strerror(error));
}

}  // namespace

ListSaver::Target::Target(const std::string& path, Mode mode) : path_(path), mode_(mode) {
    const std::string systemPath = fsname::toSystem(path);
    if (mode == Mode::Rewrite) {
        if (const int error = replacement_.begin(systemPath); error != 0) {
            throw fileError("Cannot create file", path, error);
        }
        return;
    }
    // A file marked read-only takes nothing, whoever asks.
    struct stat st {};
    if (::stat(systemPath.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw fileError("Cannot open file", path, EACCES);
    }
    appendFd_ = ::open(systemPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (appendFd_ < 0) {
        throw fileError("Cannot open file", path, errno);
    }
}

ListSaver::Target::~Target() {
    if (appendFd_ >= 0) {
        ::close(appendFd_);
    }
}

void ListSaver::Target::write(const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    if (mode_ == Mode::Rewrite) {
        if (const int error = replacement_.commit(content); error != 0) {
            throw fileError("Cannot create file", path_, error);
        }
        return;
    }
    const bool written = writeAll(appendFd_, content.data(), content.size());
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    const int fd = std::exchange(appendFd_, -1);
    if (::close(fd) != 0 && written) {
        throw fileError("Cannot open file", path_, errno);
    }
    if (!written) {
        throw fileError("Cannot open file", path_, error);
    }
}

void ListSaver::N17Click(Dialogs& dialogs, const Addresses& addresses) {
    const std::optional<QString> chosen =
        dialogs.saveFile(QString::fromUtf8(kDialogTitle), QString::fromUtf8(kDialogFilter),
                         QString::fromUtf8(kDialogFileName));
    if (!chosen) {
        return;
    }
    Mode mode = Mode::Rewrite;
    if (QFileInfo::exists(*chosen)) {
        switch (dialogs.message(Dialogs::Kind::Information,
                                QStringLiteral("文件已经存在，是否覆盖文件？\r\n"
                                               "按\"是\" ------ 覆盖文件\r\n"
                                               "按\"否\" ------ 追加到文件中"),
                                Dialogs::Buttons::YesNoCancel)) {
            case Dialogs::Answer::Yes:
                break;
            case Dialogs::Answer::No:
                mode = Mode::Append;
                break;
            default:
                return;
        }
    }
    runGuarded(dialogs, [&] {
        Target target(fsname::fromQt(*chosen), mode);
        const bool all = dialogs.message(Dialogs::Kind::Information,
                                         QStringLiteral("选择文件保存方式：\r\n"
                                                        "按\"是\" ------ 保存所有地址\r\n"
                                                        "按\"否\" ------ 只保存选中的地址"),
                                         Dialogs::Buttons::YesNo) == Dialogs::Answer::Yes;
        target.write(addresses(all));
        dialogs.message(Dialogs::Kind::Information, QStringLiteral("保存完毕"),
                        Dialogs::Buttons::Ok);
    });
}
