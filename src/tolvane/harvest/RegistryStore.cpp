#include "RegistryStore.h"

#include "common/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const std::string kDefaultValueName = "@";
// No default value is ever this: it marks an absent key.
const std::string kAbsent = std::string("\x01", 1);

std::string sectionOf(const std::string& key) {
    return key.substr(key.find_first_not_of('\\') == std::string::npos
                          ? key.size()
                          : key.find_first_not_of('\\'));
}

}  // namespace

RegistryStore::RegistryStore(std::string storePath, std::string wineUserReg)
    : storePath_(std::move(storePath)), wine_(std::move(wineUserReg)) {}

std::string RegistryStore::defaultStorePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/tolvane");
    return QFile::encodeName(folder + QStringLiteral("/registry.ini")).toStdString();
}

std::optional<std::string> RegistryStore::storedValue(const std::string& key) const {
    const std::string value =
        ProfileFile(storePath_).readString(sectionOf(key), kDefaultValueName, kAbsent);
    return value == kAbsent ? std::nullopt : std::optional(value);
}

QString RegistryStore::winePrefix() const {
    return QFileInfo(QFile::decodeName(wine_.path().c_str())).absolutePath();
}

bool RegistryStore::keyExists(const std::string& key) const {
    return storedValue(key).has_value() || wine_.keyExists(key);
}

std::optional<std::string> RegistryStore::defaultValue(const std::string& key) const {
    if (std::optional<std::string> value = storedValue(key)) {
        return value;
    }
    return wine_.defaultValue(key);
}

void RegistryStore::createKey(const std::string& key, const std::string& value) {
    QDir().mkpath(QFileInfo(QFile::decodeName(storePath_.c_str())).absolutePath());
    ProfileFile(storePath_).writeString(sectionOf(key), kDefaultValueName, value);
}
