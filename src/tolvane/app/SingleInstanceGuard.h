#pragma once

#include <QString>

// Lets one Tolvane run at a time: an exclusive lock on the file "hkOneCopy", held until the
// process ends. The kernel drops the lock of a process that died, so a start after a crash
// goes on.
class SingleInstanceGuard {
  public:
    // "hkOneCopy" in $XDG_RUNTIME_DIR, else /tmp/hkOneCopy-<uid>.
    static QString defaultLockPath();

    explicit SingleInstanceGuard(QString lockPath = defaultLockPath());
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // False when another running instance holds the lock.
    bool acquire();

  private:
    QString lockPath_;
    int fd_ = -1;
};
