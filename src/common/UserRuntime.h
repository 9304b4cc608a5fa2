#pragma once

#include <QString>

#include <sys/stat.h>

// The places where only this user's own programs meet: the lock that keeps Tolvane single and
// the socket of Kestrum's hand-off. Such a place is in a folder that is this user's own and
// that no one else may write to, so that another user can neither hold the lock nor answer in
// Kestrum's place.
namespace userruntime {

// The folders a place may be in: the session's runtime folder ($XDG_RUNTIME_DIR), and the
// shared folder under which a program keeps a private folder of its own when the session
// offers none it can trust.
struct Bases {
    QString runtimeFolder;
    QString sharedFolder;

    // $XDG_RUNTIME_DIR and /tmp.
    static Bases ofSession();
};

// The path of a place, or why it may not be used: a message for the user that names the file
// or folder and the reason.
struct Place {
    QString path;
    QString refusal;

    bool usable() const { return refusal.isEmpty(); }
};

// `name` in the runtime folder when that is a folder of this user's that no one else may write
// to; otherwise in "<shared folder>/<program>-<uid>", made with mode 0700 when missing. That
// private folder is refused, never replaced, when it is a link or not a folder, belongs to
// another user or is writable by others.
Place place(const Bases& bases, const QString& program, const QString& name);

// Why the file or folder at path, described by st, is not to be used: empty when it belongs to
// this user and no one else may write to it.
QString refusalOf(const struct stat& st, const QString& path);

}  // namespace userruntime
