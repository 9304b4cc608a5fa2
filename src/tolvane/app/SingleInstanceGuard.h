#pragma once

#include "common/UserRuntime.h"

#include <QString>

// Lets one Tolvane run at a time: an exclusive lock on the file "hkOneCopy", held until the
// process ends. The kernel drops the lock of a process that died, so a start after a crash
// goes on. A lock in a place another user controls is never used: it would let that user keep
// Tolvane from starting.
class SingleInstanceGuard {
  public:
    // "hkOneCopy" in this user's private runtime folder.
    static userruntime::Place lockPlace(const userruntime::Bases& bases);

    explicit SingleInstanceGuard(userruntime::Place lock);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // False when another running instance holds the lock. When the lock cannot be used the
    // start goes on unguarded, and problem() says why.
    bool acquire();
    const QString& problem() const { return problem_; }

  private:
    // The open lock file, or -1 with the reason why it is not used.
    int openLockFile(QString& reason) const;

    userruntime::Place lock_;
    QString problem_;
    int fd_ = -1;
};
