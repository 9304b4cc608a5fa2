#pragma once

#include "common/FileReplace.h"

#include <QIODevice>
#include <QString>
#include <memory>
#include <utility>

// The program folder as the update writes into it. The folder is resolved once, when it is
// opened; every file the list names is then reached from it one folder at a time, never
// through a link and never out of it, and its new content takes the name's place by a rename,
// so nothing is ever written through a name that someone placed in a shared folder.
// Failures throw: a refused entry with a message that names it and says why, any other with
// the file error "Cannot create file "<path>". <reason>", the reason always in the C
// library's words for the errno.
class InstallFolder {
  public:
    // A descriptor closed when it goes.
    struct OwnedFd {
        explicit OwnedFd(int descriptor) : fd(descriptor) {}
        OwnedFd(const OwnedFd&) = delete;
        OwnedFd& operator=(const OwnedFd&) = delete;
        ~OwnedFd() { reset(-1); }
        void reset(int next);
        int release() { return std::exchange(fd, -1); }
        int fd;
    };

    // The new content of one entry's file: written as the transfer arrives, and put in the
    // file's place by commit. Until then, and when it is dropped, the old file is untouched.
    class Entry : public QIODevice {
      public:
        Entry(int folderFd, QString path);
        const QString& path() const { return path_; }
        void commit();

      protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 size) override;

      private:
        friend class InstallFolder;
        OwnedFd folder_;  // the folder the file lies in; closed after file_ is dropped
        ReplacementFile file_;
        QString path_;
    };

    explicit InstallFolder(const QString& path);

    // The entry's new file. entry is a relative name with "/" or "\" between its parts, in
    // the system's file-name form; the folders it names must exist already.
    std::unique_ptr<Entry> replace(const QString& entry) const;

  private:
    OwnedFd fd_;
    QString path_;  // resolved
};
