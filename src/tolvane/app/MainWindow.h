#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "ListMenuTable.h"
#include "common/Dialogs.h"
#include "common/ProfileFile.h"
#include "common/UserRuntime.h"
#include "tolvane/harvest/DesktopWindows.h"
#include "tolvane/harvest/KestrumSender.h"
#include "tolvane/harvest/ListCommands.h"
#include "tolvane/harvest/ManagerHandoff.h"
#include "tolvane/harvest/ProgramStarter.h"

#include <map>
#include <optional>

class AboutBox;
class AdapterChoice;
class CaptureFileRun;
class AdapterTest;
class CaptureListModel;
class CaptureListView;
class Dialogs;
class FilterDialog;
class PacketInfoWindow;
class RegistryStore;
struct CaptureCore;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QSystemTrayIcon;
class QToolButton;
class Shell;
class WebView;

// Tolvane's main window (TForm1): menus, tool bar with the banner, the two capture lists,
// the status bar and the timers that drive the rest of the program. It owns the one
// settings-file object of the run.
// Its parts are defined in a file each: MainWindowLayout (building the window),
// MainWindowCapture (capture runs, work modes, adapters), MainWindowLists (views and list
// commands), MainWindowHandoff (download programs), MainWindowUpdate (the update check).
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kAutoStartDelayMs = 3000;

    MainWindow(const QString& programFolder, Dialogs& dialogs, Shell& shell, CaptureCore& core,
               RegistryStore& registry, const userruntime::Bases& runtime,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Null when the program folder holds no settings file.
    ProfileFile* settings() { return settings_.get(); }
    Dialogs& dialogs() { return dialogs_; }

    QString vendorHost() const;

    // Adapters: one menu item per listed adapter in front of the separator, following the
    // adapter choice (null, as the test, without a settings file).
    AdapterChoice& adapters() { return *adapters_; }
    AdapterTest& adapterTest() { return *adapterTest_; }
    ManagerHandoff& managerHandoff() { return managerHandoff_; }
    const std::string& selectedAdapter() const;
    int adapterCount() const { return static_cast<int>(adapterItems_.size()); }
    QAction* adapterItem(int index) const { return adapterItems_.at(static_cast<size_t>(index)); }
    void c(QAction* item);

    QTimer tmr1, tmr2, tmr3, tmr4, tmr5, tmr6, tmr7;

    QToolButton* btn3 = nullptr;
    QToolButton* btn4 = nullptr;
    QToolButton* btn5 = nullptr;
    QToolButton* btn11 = nullptr;
    WebView* banner = nullptr;

    QAction* N12 = nullptr;
    QAction* N13 = nullptr;
    QAction* N61 = nullptr;  // open a capture file
    QMenu* N1 = nullptr;
    QAction* dfgd1 = nullptr;
    QAction* N51 = nullptr;
    QAction* URL2 = nullptr;
    QAction* N34 = nullptr;

    QStackedWidget* notebook = nullptr;
    CaptureListView* LV1 = nullptr;
    CaptureListView* lv2 = nullptr;
    CaptureListModel* LV1Model = nullptr;
    CaptureListModel* lv2Model = nullptr;
    QComboBox* cbb2 = nullptr;
    QCheckBox* chkListPackets = nullptr;

    QLabel* statusCaption = nullptr;
    QLabel* bsSkinStatusPanel5 = nullptr;
    QLabel* bsSkinStatusPanel3 = nullptr;
    // How many encrypted connections the capture saw, and how many of them had no key.
    QLabel* encryptedPanel = nullptr;
    // How many of the oldest rows left the packet list for its size.
    QLabel* listLimitPanel = nullptr;
    QLabel* lbl1 = nullptr;
    // While a capture file is read: how far, and the button that stops the reading.
    QProgressBar* fileProgress = nullptr;
    QToolButton* fileCancel = nullptr;

    QMenu* bsSkinPopupMenu1 = nullptr;
    QMenu* N5 = nullptr;
    QAction* N6 = nullptr;
    QMenu* pm2PPM1 = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;

    // The entries of the list commands in the main menu and in the popup menu.
    std::map<ListCommand, QAction*> listMenuEntries;
    std::map<ListCommand, QAction*> listPopupEntries;
    QAction* N27 = nullptr;

    // Capture runs.
    void Star();
    void Stop();
    // Starts the default web browser writing its TLS secrets to the key log file, so that
    // the capture can read what it fetches over HTTPS.
    void browseWithKeyLog();
    // The key log file the capture reads (see KeyLogFile.h).
    QString keyLogFile() const;
    // Makes the capture read the key log file the settings name now, from its next frame.
    void applyKeyLogFile();
    void showEncryptedConnections();
    void showListLimit();
    // A capture run that ended by itself: the capture stops and the user is told why.
    void captureFailed(bool outOfRoom, const QString& reason);
    // Tells why the harvest stopped what it was doing (stopped names it: a capture, a file).
    void tellHarvestFailure(const QString& stopped, bool outOfRoom, const QString& reason);
    CaptureCore& core() { return core_; }

    // Reads a capture file the user chooses into the lists, as a capture run would fill them.
    void N61Click();
    bool readingFile() const { return fileRun_ != nullptr; }

    // Work modes and category views.
    void URL2Click();
    void N34Click();
    void N6Click(QAction* item);
    void flck(const QString& caption);

    // The selected row of the active list: the topmost selected one of the whole list, or
    // the selected one of the category view.
    std::optional<SelectedEntry> LVSLT() const;

    // List commands.
    void runListCommand(ListCommand command);
    void N23Click();
    void N20Click();
    void N21Click();
    void N4Click();
    void N17Click();
    void N9Click();
    void N40Click();

    // The packet information window.
    void N27Click();
    void lv1MouseUp(CaptureListView* list);
    PacketInfoWindow* packetWindow() const;

    // The hand-off to download programs.
    void N8Click();
    void N43Click();
    void N3Click();
    void LV1Db2Click();
    void tmr6Timer();
    void tmr7Timer();

    void N39Click();
    FilterDialog* filterDialog() const;

    // Commands of the window itself.
    void btn11Click();
    void N18Click();
    void N29Click();
    void lbl1Click();
    void N32Click();
    void N51Click();
    void N30Click();
    AboutBox* aboutBox() const;
    // True while an update check waits for the server.
    bool checkingForUpdate() const { return checkingForUpdate_; }

    // While held (the start-up messages are open), the automatic start of capturing waits;
    // it also waits while the adapter test is armed or runs, so that the user meets one box at
    // a time and capturing starts on the adapter the test chose.
    void holdAutoStart(bool held);

  signals:
    void closed();
    // For the settings window: shown on page index; shown on the adapter page with the
    // adapter test started (or ended) as its button does.
    void settingsWanted(int page);
    void adapterTestWanted();

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMenus();
    void buildToolBar();
    void buildWorkArea();
    void buildStatusBar();
    void buildPopupMenus();
    void buildTimers();
    void connectCapture();
    // Everything a capture run begins with: empty lists and queue, the key log, the counters.
    void beginRun();
    // The list and the counters a run starts from; from any thread (the store and the counters
    // hold their own locks), so that a capture file's run empties them only once it has opened.
    void clearRunLists();
    // The queue and the key log a run starts with.
    void prepareRun();
    // typed: the local addresses the user typed, or none to decide them from the file.
    void openCaptureFile(const QString& path, const std::vector<std::string>& typed);
    void finishCaptureFile(bool completed);
    CaptureList activeList() const;
    CaptureListView* listView(CaptureList list) const;
    CaptureListModel* listModel(CaptureList list) const;
    std::vector<RowId> selectedIds(CaptureList list) const;
    void showPacket(const SelectedEntry& entry);
    void formCreate();
    void followAdapters();
    void addAdapterItem(const std::string& deviceName, bool checked);

    void tmr1Timer();
    void tmr2Timer();
    void tmr3Timer();
    void tmr4Timer();
    void tmr5Timer();
    void autoStartWhenFree();

    QString vendorBaseAddress() const;
    int runUpdateCheck();
    Dialogs::Answer askToUpdate();
    void startNovrel();

    QString programFolder_;
    Dialogs& dialogs_;
    Shell& shell_;
    CaptureCore& core_;
    std::unique_ptr<ProfileFile> settings_;
    QPointer<AboutBox> aboutBox_;
    QPointer<FilterDialog> filterDialog_;
    QPointer<PacketInfoWindow> packetWindow_;
    ListCommands listCommands_;
    RegistryStore& registry_;
    DesktopWindows desktopWindows_;
    ProgramStarter programStarter_;
    ManagerHandoff managerHandoff_;
    KestrumSender kestrumSender_;
    userruntime::Bases runtime_;
    QTimer encryptedTimer_;
    QTimer fileTimer_;  // shows the progress of the file being read
    QString filePath_;
    std::unique_ptr<CaptureFileRun> fileRun_;
    QTimer listLimitTimer_;

    std::unique_ptr<AdapterChoice> adapters_;
    std::unique_ptr<AdapterTest> adapterTest_;
    std::vector<QAction*> adapterItems_;
    bool checkingForUpdate_ = false;
    bool autoStartHeld_ = false;
    bool autoStartDue_ = false;  // tmr2 fired while the start had to wait
};
