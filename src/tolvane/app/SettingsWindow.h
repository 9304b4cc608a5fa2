#pragma once

#include <QWidget>

class AdapterChoice;
class AdapterTest;
class ManagerHandoff;
struct DownloadManager;
class Dialogs;
class PcapNet;
class ProfileFile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class WebView;
struct CaptureCore;

// The settings window (TForm2): created once at start, hidden until asked for, and kept
// until the program ends. Several of its controls hold live values that other parts of the
// program consult while it runs. It knows the main window only as its owner: what it needs
// comes in with Parts, and what the main window shows of it goes out by signals.
class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* owner;
        ProfileFile& settings;
        Dialogs& dialogs;
        CaptureCore& core;
        const PcapNet& pcap;
        AdapterChoice& adapters;
        AdapterTest& adapterTest;
        QMenu& fileTypeMenu;  // pm2PPM1, with "MenuItem1" (add) and "MenuItem2" (delete)
        ManagerHandoff& managerHandoff;
    };

    explicit SettingsWindow(const Parts& parts);

    void showPage(int index);
    // N51Click: the adapter page, and the test started (or ended) as btn6 does.
    void openAdapterTest();

    QTabWidget* pgc1 = nullptr;
    QPushButton* btn1 = nullptr;

    // General page.
    QCheckBox* chk4 = nullptr;
    QCheckBox* chk1 = nullptr;
    QCheckBox* chk5 = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edt2 = nullptr;
    // The TLS key log file; empty: the default one, shown as the placeholder.
    QLineEdit* edtKeyLog = nullptr;
    // The capture's kernel buffer (MiB) and the packet list's size (rows).
    QSpinBox* spnBuffer = nullptr;
    QSpinBox* spnPacketRows = nullptr;

    // Adapter page.
    QTreeWidget* lv2 = nullptr;
    QLineEdit* edtURL = nullptr;
    QPushButton* btn6 = nullptr;
    WebView* TWBSTWB1 = nullptr;

    // Download-program page.
    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;
    QRadioButton* rb3 = nullptr;
    QPushButton* bsSkinButton1 = nullptr;
    QPushButton* bsSkinButton2 = nullptr;
    QPushButton* bsSkinButton3 = nullptr;
    QLineEdit* edt1 = nullptr;

    // File-type page.
    QTreeWidget* TVV1 = nullptr;
    QCheckBox* chk11 = nullptr;

    void lv2MouseDown(const QPoint& position);
    void btn6Click();

    // The file-type tree.
    void TVV1MouseMove(const QPoint& position);
    void TVV1MouseDown(const QPoint& position);
    QTreeWidgetItem* FindChild(const QString& text) const;
    static bool isBrotherAllChecked(const QTreeWidgetItem* node);
    static void SetAllChild(QTreeWidgetItem* node, bool ticked);
    void N1Click();
    void N2Click();

  signals:
    void titleChanged(const QString& title);
    // The key log file setting changed: a running capture reads the new file at once.
    void keyLogFileChanged();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void chooseManagerFolder(const DownloadManager& manager);
    QWidget* buildGeneralPage();
    QWidget* buildAdapterPage();
    QWidget* buildDownloadPage();
    QWidget* buildFileTypePage();
    void formCreate();
    void listAdapters();
    void followAdapters();
    void checkOnlyAdapterRow(int row);

    void fillCatalogueTree(const struct Catalogue& catalogue);
    struct Catalogue catalogueFromTree() const;
    void publishCatalogue();

    void edt2Exit();
    void writeSetting(const std::string& section, const std::string& key, bool value);
    void writeSetting(const std::string& section, const std::string& key, long long value);
    QWidget* buildCaptureSizes(QWidget* page);
    void btn1Click();

    ProfileFile& settings_;
    Dialogs& dialogs_;
    CaptureCore& core_;
    bool filled_ = false;  // the controls hold the settings file's values
    const PcapNet& pcap_;
    AdapterChoice& adapters_;
    AdapterTest& adapterTest_;
    QMenu& fileTypeMenu_;
    ManagerHandoff& managerHandoff_;
    bool fillingTree_ = false;
};
