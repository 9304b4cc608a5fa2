#pragma once

#include <QTimer>
#include <QWidget>

class MainWindow;
class PcapNet;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class WebView;

// The settings window (TForm2): created once at start, hidden until asked for, and kept
// until the program ends. Several of its controls hold live values that other parts of the
// program consult while it runs.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(MainWindow& mainWindow, const PcapNet& pcap);

    void showPage(int index);
    void checkOnlyAdapterRow(int row);

    QTabWidget* pgc1;
    QPushButton* btn1;

    // General page.
    QCheckBox* chk4;
    QCheckBox* chk1;
    QCheckBox* chk5;
    QLabel* lbl1;
    QLineEdit* edt2;

    // Adapter page.
    QTreeWidget* lv2;
    QLineEdit* edtURL;
    QPushButton* btn6;
    WebView* TWBSTWB1;
    QTimer tmr1;

    // Download-program page.
    QRadioButton* rb1;
    QRadioButton* rb2;
    QRadioButton* rb3;
    QPushButton* bsSkinButton1;
    QPushButton* bsSkinButton2;
    QPushButton* bsSkinButton3;
    QLineEdit* edt1;

    // File-type page.
    QTreeWidget* TVV1;
    QCheckBox* chk11;

    void lv2MouseDown(const QPoint& position);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildGeneralPage();
    QWidget* buildAdapterPage();
    QWidget* buildDownloadPage();
    QWidget* buildFileTypePage();
    void formCreate();
    void listAdapters();

    void edt2Exit();
    void writeSetting(const std::string& section, const std::string& key, bool value);
    void btn1Click();

    MainWindow& main_;
    const PcapNet& pcap_;
};
