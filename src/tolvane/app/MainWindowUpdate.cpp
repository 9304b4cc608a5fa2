// The update check: at start, after a while, and on the help menu's command.
#include "MainWindow.h"

#include "UpdateCheck.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"
#include "common/Shell.h"

#include <QDir>

QString MainWindow::vendorBaseAddress() const {
    return QStringLiteral("http://") + vendorHost() + QStringLiteral("/");
}

int MainWindow::runUpdateCheck() {
    if (checkingForUpdate_) {
        return -1;  // one check at a time
    }
    checkingForUpdate_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checkingForUpdate_};
    return UpdateCheck(programFolder_, *settings_, vendorBaseAddress()).Novrel();
}

void MainWindow::startNovrel() {
    shell_.startProgram(QDir(programFolder_).filePath(QStringLiteral("novrel")));
}

void MainWindow::tmr3Timer() {
    tmr3.stop();
    tmr3.setInterval(0);
    runGuarded(dialogs_, [this] {
        if (runUpdateCheck() != UpdateCheck::OtherVersion ||
            askToUpdate() != Dialogs::Answer::Yes) {
            return;
        }
        settings_->writeInteger(settingkeys::kFileType, settingkeys::kWindowHandle,
                                static_cast<long long>(winId()));
        settings_->writeString(settingkeys::kFileType, settingkeys::kUpdatePath,
                               gbk::encode(vendorBaseAddress()));
        startNovrel();
    });
}

void MainWindow::N30Click() {
    runGuarded(dialogs_, [this] {
        switch (runUpdateCheck()) {
            case UpdateCheck::FetchFailed:
                dialogs_.message(Dialogs::Kind::Warning, QStringLiteral("未连接到升级服务器！"),
                                 Dialogs::Buttons::Ok);
                return;
            case UpdateCheck::SameVersion:
                dialogs_.message(Dialogs::Kind::Information, QStringLiteral("已经是最新版本！"),
                                 Dialogs::Buttons::Ok);
                return;
            case UpdateCheck::OtherVersion:
                if (askToUpdate() == Dialogs::Answer::Yes) {
                    startNovrel();
                    close();
                }
                return;
            default:
                return;
        }
    });
}

Dialogs::Answer MainWindow::askToUpdate() {
    return dialogs_.message(Dialogs::Kind::Information,
                            QStringLiteral("程序发现有了更新的版本，是否需要升级？"),
                            Dialogs::Buttons::YesNo);
}
