#pragma once

#include <QString>
#include <string>
#include <string_view>

// The file system is a border like a widget: a path the logic holds as GBK text is turned
// into the name the system stores (UTF-8 on Linux) here and nowhere else, and a name read
// from the disk comes back the same way. So a folder "下载" typed in a field, chosen in a
// dialog or read from the desktop's settings is one folder for every unit of every program.
namespace fsname {

// The path as QFile, QDir, QUrl::fromLocalFile and QProcess take it.
QString toQt(std::string_view gbkPath);
// A path Qt gave (a dialog, a folder listing, QStandardPaths) as GBK text.
std::string fromQt(const QString& path);

// The bytes for open(), mkdir(), stat() and the like.
std::string toSystem(std::string_view gbkPath);
// A name read from the disk by such a call, as GBK text.
std::string fromSystem(std::string_view systemPath);

}  // namespace fsname
