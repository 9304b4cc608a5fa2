#pragma once

#include "common/ProfileFile.h"

#include <QString>
#include <QStringList>

// The command that shuts the system down: key shutdownCommand of section system in
// downpath.ini, the program and its arguments split at blanks and started without a shell.
struct ShutdownCommand {
    QString program;  // empty when the key holds only blanks
    QStringList arguments;

    static ShutdownCommand read(const ProfileFile& settings);

    // Whether the program is there to start: absolute and executable, or found on PATH.
    bool found() const;
};
