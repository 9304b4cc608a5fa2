#include "MainWindow.h"

#include "AboutBox.h"
#include "AdapterChoice.h"
#include "AdapterTest.h"
#include "CaptureFileRun.h"
#include "CaptureListView.h"
#include "FilterDialog.h"
#include "WebView.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"
#include "common/ProgramFolder.h"
#include "common/SettingKeys.h"
#include "common/Shell.h"
#include "common/gui/EmptyCaption.h"
#include "common/gui/ScreenCentre.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/RegistryStore.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

namespace {

// The window a command opens is shown, or brought forward when it is open already.
void showInFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

MainWindow::MainWindow(const QString& programFolder, Dialogs& dialogs, Shell& shell,
                       CaptureCore& core, RegistryStore& registry,
                       const userruntime::Bases& runtime, QWidget* parent)
    : QMainWindow(parent),
      programFolder_(programFolder),
      dialogs_(dialogs),
      shell_(shell),
      core_(core),
      listCommands_(core.store),
      registry_(registry),
      programStarter_(shell, registry.winePrefix()),
      managerHandoff_(registry, programStarter_, desktopWindows_, dialogs),
      kestrumSender_(
          runtime,
          [this] {
              shell_.startProgram(QDir(programFolder_).filePath(QStringLiteral("kestrum")));
          }),
      runtime_(runtime) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));
    resize(725, 501);
    centreOnScreen(*this);
    setWindowIcon(QIcon(QStringLiteral(":/tolvane.png")));

    buildMenus();
    buildToolBar();
    buildWorkArea();
    buildStatusBar();
    buildPopupMenus();
    buildTimers();
    connectCapture();

    trayIcon = new QSystemTrayIcon(windowIcon(), this);
    trayIcon->setObjectName(QStringLiteral("bsSkinTrayIcon1"));
    trayIcon->setToolTip(QStringLiteral("欢迎使用Tolvane！"));
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this] {
        trayIcon->hide();
        showNormal();
        activateWindow();
    });

    formCreate();
}

MainWindow::~MainWindow() = default;

QString MainWindow::vendorHost() const {
    const std::string fallback = settingkeys::kDefaultVendorHost;
    if (settings_ == nullptr) {
        return QString::fromStdString(fallback);
    }
    return gbk::decode(
        settings_->readString(settingkeys::kSystem, settingkeys::kVendorHost, fallback));
}

void MainWindow::formCreate() {
    const QString settingsPath = programfolder::settingsFile(programFolder_);
    if (!settingsPath.isEmpty()) {
        settings_ = std::make_unique<ProfileFile>(QFile::encodeName(settingsPath).toStdString());
    }
    const QString host = vendorHost();
    lbl1->setText(QStringLiteral("官方网站  ") + host);
    // The advertisement page, in the banner or anywhere, is never listed.
    core_.harvest.load(settings_.get());
    banner->navigate(gbk::decode(core_.harvest.advertisement()));

    if (settings_ == nullptr) {
        dialogs_.message(Dialogs::Kind::Error, QStringLiteral("安装文件损坏，请重新安装！"),
                         Dialogs::Buttons::Ok);
        return;
    }
    setWindowTitle(gbk::decode(settings_->readString(settingkeys::kSystem, settingkeys::kTitle,
                                                     gbk::fromUtf8("Tolvane(Zirbel)"))));
    btn3->setEnabled(true);
    followAdapters();
    notebook->setCurrentIndex(0);
    if (settings_->readBool(settingkeys::kSystem, settingkeys::kAutoRun, true)) {
        tmr2.setInterval(kAutoStartDelayMs);
        tmr2.start();
    }
}

void MainWindow::N39Click() {
    if (filterDialog_ == nullptr) {
        filterDialog_ = new FilterDialog(core_.handler, dialogs_,
                                         core_.store.addresses(CaptureList::All), this);
    }
    showInFront(filterDialog_);
}

FilterDialog* MainWindow::filterDialog() const {
    return filterDialog_;
}

void MainWindow::btn11Click() {
    close();
}

void MainWindow::N18Click() {
    emit settingsWanted(0);
}

void MainWindow::N51Click() {
    emit adapterTestWanted();
}

void MainWindow::N29Click() {
    const QString name = QStringLiteral("readme.html");
    QString path = programfolder::findFile(QDir::currentPath(), name);
    if (path.isEmpty()) {
        path = programfolder::findFile(programFolder_, name);
    }
    if (!path.isEmpty()) {
        shell_.openUrl(QUrl::fromLocalFile(path));
    }
}

void MainWindow::lbl1Click() {
    shell_.openUrl(QUrl(QStringLiteral("http://") + vendorHost()));
}

void MainWindow::N32Click() {
    if (aboutBox_ == nullptr) {
        aboutBox_ = new AboutBox(settings_.get(), this);
    }
    showInFront(aboutBox_);
}

AboutBox* MainWindow::aboutBox() const {
    return aboutBox_;
}

void MainWindow::changeEvent(QEvent* event) {
    // Minimising hides the window in the tray where there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() &&
        QSystemTrayIcon::isSystemTrayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            hide();
            trayIcon->show();
        });
    }
    if (event->type() == QEvent::WindowTitleChange) {
        writeEmptyCaption(*this);
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    writeEmptyCaption(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    for (QTimer* timer : {&tmr1, &tmr2, &tmr3, &tmr4, &tmr5, &tmr6, &tmr7}) {
        timer->stop();
    }
    autoStartDue_ = false;  // nor does a capture start when the test ends below
    if (fileRun_ != nullptr) {
        fileRun_->cancel();
    }
    if (adapterTest_ != nullptr) {
        adapterTest_->end();  // no trial goes on while the program ends
    }
    trayIcon->hide();
    QMainWindow::closeEvent(event);
    emit closed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbl1 && event->type() == QEvent::MouseButtonRelease) {
        lbl1Click();
        return true;
    }
    // Where the popup opens on the right button's press it takes the release, so that click
    // reaches the list as the popup's request instead.
    const bool contextClick =
        event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    if (event->type() == QEvent::MouseButtonRelease || contextClick) {
        for (CaptureListView* list : {LV1, lv2}) {
            if (watched == list->viewport()) {
                lv1MouseUp(list);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
