#include "FileSystemName.h"

#include "GbkCodec.h"

#include <QFile>

namespace fsname {

// Bytes that are not GBK travel as private-use characters (GbkCodec), so they reach the
// disk as those characters and come back as the same bytes.
QString toQt(std::string_view gbkPath) {
    return gbk::decode(gbkPath);
}

std::string fromQt(const QString& path) {
    return gbk::encode(path);
}

std::string toSystem(std::string_view gbkPath) {
    return QFile::encodeName(toQt(gbkPath)).toStdString();
}

std::string fromSystem(std::string_view systemPath) {
    return fromQt(QFile::decodeName(
        QByteArray(systemPath.data(), static_cast<qsizetype>(systemPath.size()))));
}

}  // namespace fsname
