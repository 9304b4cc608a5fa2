#pragma once

#include "common/UserRuntime.h"

#include <QString>

class ProfileFile;

// The TLS key log file: browsers write the secrets of their HTTPS connections to the file the
// variable SSLKEYLOGFILE names, and the capture reads them from it to read those connections.
// The secrets are only ever in that file.
namespace keylogfile {

// "tolvane-sslkeys.log" in the user's private runtime folder (empty when there is none the user
// may trust).
QString defaultPath(const userruntime::Bases& bases);
// The file the settings name, else the default one.
QString path(const ProfileFile& settings, const userruntime::Bases& bases);

// Makes the file when it is missing, never through a link, and leaves it readable and writable
// by this user alone. Why it cannot be used, or empty.
QString prepare(const QString& path);

}  // namespace keylogfile
