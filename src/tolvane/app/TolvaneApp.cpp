#include "TolvaneApp.h"

#include "MainWindow.h"
#include "SettingsWindow.h"
#include "SingleInstanceGuard.h"
#include "common/Dialogs.h"

#include <QApplication>

TolvaneApp::TolvaneApp(Environment environment)
    : environment_(std::move(environment)),
      registry_(environment_.registryPath, environment_.wineUserReg) {}

TolvaneApp::~TolvaneApp() {
    // No capture thread may call into the windows once they are gone.
    core_.run.shutdown();
    core_.store.setPendingListener({});
    core_.run.setFailureListener({});
    core_.localAddresses.setChangeListener({});
    mainWindow_.reset();
}

bool TolvaneApp::start() {
    pcap_.bind(environment_.libraryNames);

    guard_ =
        std::make_unique<SingleInstanceGuard>(SingleInstanceGuard::lockPlace(environment_.runtime));
    if (!guard_->acquire()) {
        return false;
    }
    QApplication::setApplicationName(QStringLiteral("Tolvane"));

    mainWindow_ =
        std::make_unique<MainWindow>(environment_.programFolder, *environment_.dialogs,
                                     *environment_.shell, core_, registry_, environment_.runtime);
    if (mainWindow_->settings() == nullptr) {
        return false;  // the user has been told the installation is damaged
    }
    MainWindow* main = mainWindow_.get();
    QObject::connect(main, &MainWindow::closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The user meets the start-up messages of the settings window over the main window, and
    // the automatic start waits until they are answered.
    main->show();
    if (environment_.mainWindowShown) {
        environment_.mainWindowShown(*main);
    }
    main->holdAutoStart(true);
    if (!guard_->problem().isEmpty()) {
        environment_.dialogs->message(Dialogs::Kind::Warning, guard_->problem(),
                                      Dialogs::Buttons::Ok);
    }
    auto* settingsWindow = new SettingsWindow({main, *main->settings(), *environment_.dialogs,
                                               core_, pcap_, main->adapters(), main->adapterTest(),
                                               *main->pm2PPM1, main->managerHandoff()});
    QObject::connect(main, &MainWindow::settingsWanted, settingsWindow, &SettingsWindow::showPage);
    QObject::connect(main, &MainWindow::adapterTestWanted, settingsWindow,
                     &SettingsWindow::openAdapterTest);
    QObject::connect(settingsWindow, &SettingsWindow::titleChanged, main, &QWidget::setWindowTitle);
    QObject::connect(settingsWindow, &SettingsWindow::keyLogFileChanged, main,
                     &MainWindow::applyKeyLogFile);
    main->holdAutoStart(false);
    addressWatcher_ = std::make_unique<AddressWatcher>(core_.localAddresses);
    return true;
}

SettingsWindow* TolvaneApp::settingsWindow() {
    return mainWindow_ != nullptr ? mainWindow_->findChild<SettingsWindow*>(QStringLiteral("Form2"))
                                  : nullptr;
}
