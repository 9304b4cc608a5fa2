#include "UpdateCheck.h"

#include "common/DecimalText.h"
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

bool UrlToFile(const QString& address, const QString& filePath) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(UpdateCheck::kTimeoutMs);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        return false;
    }
    QSaveFile file(filePath);
    return file.open(QIODevice::WriteOnly) && file.write(reply->readAll()) >= 0 && file.commit();
}

UpdateCheck::UpdateCheck(QString programFolder, const ProfileFile& settings, QString baseAddress)
    : programFolder_(std::move(programFolder)),
      settings_(settings),
      baseAddress_(std::move(baseAddress)) {}

int UpdateCheck::Novrel() const {
    const QString copyPath = QDir(programFolder_).filePath(QStringLiteral("novrel.ini"));
    if (!UrlToFile(baseAddress_ + QStringLiteral("novrel/novrel.ini"), copyPath)) {
        return FetchFailed;
    }
    // The local copy lives only for this check, whatever happens in it.
    struct RemoveAtEnd {
        QString path;
        ~RemoveAtEnd() { QFile::remove(path); }
    } removeAtEnd{copyPath};

    const ProfileFile copy(QFile::encodeName(copyPath).toStdString());
    const double offered = decimaltext::parseOrThrow(copy.readString("Novrel", "ver", ""));
    const double installed = decimaltext::parseOrThrow(
        settings_.readString(settingkeys::kSystem, settingkeys::kVersion, ""));
    return offered == installed ? SameVersion : OtherVersion;
}
