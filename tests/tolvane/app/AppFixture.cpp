#include "AppFixture.h"
#include "common/SettingKeys.h"

#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/MainWindow.h"

#include <QAction>

#include <QFile>

void AppFixture::writeSettings(const char* utf8Lines) {
    QString text = QString::fromUtf8(utf8Lines);
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QFile file(folder_.filePath(QString::fromStdString(settingkeys::kFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(gbk::encode(text)));
}

bool AppFixture::startTolvane(std::vector<std::string> libraryNames) {
    TolvaneApp::Environment environment{folder_.path(), runtime_, &dialogs_, shell,
                                        std::move(libraryNames)};
    // The hand-off's registry and Wine prefix are the test's own.
    environment.registryPath = folder_.filePath(QStringLiteral("registry.ini")).toStdString();
    environment.wineUserReg = folder_.filePath(QStringLiteral("wine/user.reg")).toStdString();
    app_ = std::make_unique<TolvaneApp>(std::move(environment));
    return app_->start();
}

std::string AppFixture::settingsPath() const {
    return folder_.filePath(QString::fromStdString(settingkeys::kFileName)).toStdString();
}

QString AppFixture::readSetting(const std::string& section, const std::string& utf8Key) const {
    return gbk::decode(ProfileFile(settingsPath())
                           .readString(section, gbk::fromUtf8(utf8Key.c_str()), "<absent>"));
}

QAction* AppFixture::action(const char* name) {
    return main().findChild<QAction*>(QString::fromLatin1(name));
}

QStringList AppFixture::column(CaptureListModel* model, int column) {
    model->flush();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        texts << model->data(model->index(row, column), Qt::DisplayRole).toString();
    }
    return texts;
}
