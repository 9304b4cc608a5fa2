#pragma once

#include "common/UserRuntime.h"
#include "tolvane/capture/AddressWatcher.h"
#include "tolvane/capture/PcapNet.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/RegistryStore.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Dialogs;
class QWidget;
class MainWindow;
class SettingsWindow;
class Shell;
class SingleInstanceGuard;

// Tolvane's start, in order: the capture library is bound, the single-instance guard is
// taken, then the main window and the settings window are created; from then on the local
// address list follows every address the machine gains or loses.
class TolvaneApp {
  public:
    struct Environment {
        QString programFolder;
        // Where the single-instance lock and Kestrum's socket are looked for.
        userruntime::Bases runtime;
        Dialogs* dialogs = nullptr;
        Shell* shell = nullptr;
        std::vector<std::string> libraryNames = PcapNet::defaultLibraryNames();
        // Where the hand-off keeps its registry keys, and the Wine registry it falls back on.
        std::string registryPath = RegistryStore::defaultStorePath();
        std::string wineUserReg = WineRegistry::defaultPath();
        // Called once the main window shows, before any start-up message: the window that
        // the messages belong to.
        std::function<void(QWidget& mainWindow)> mainWindowShown;
    };

    explicit TolvaneApp(Environment environment);
    ~TolvaneApp();

    // False when the program is to end at once: another instance runs, or the installation
    // has no settings file. Otherwise the main window is shown and the message loop may run.
    bool start();

    PcapNet& pcap() { return pcap_; }
    CaptureCore& core() { return core_; }
    MainWindow* mainWindow() { return mainWindow_.get(); }
    SettingsWindow* settingsWindow();

  private:
    Environment environment_;
    PcapNet pcap_;
    CaptureCore core_{pcap_};
    RegistryStore registry_;
    std::unique_ptr<SingleInstanceGuard> guard_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<AddressWatcher> addressWatcher_;
};
