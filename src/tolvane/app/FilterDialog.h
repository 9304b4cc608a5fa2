#pragma once

#include "tolvane/capture/LvData.h"
#include "tolvane/capture/PacketFilter.h"

#include <QDialog>
#include <string>
#include <vector>

class Dialogs;
class PacketHandler;
class QComboBox;
class QLineEdit;
class QPushButton;

// TForm3, the packet filter: filled from the filter in force, it checks the entries and
// applies them to the running capture. One exists at a time; it frees itself when closed.
class FilterDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDefaultMinLength = 20;

    // addresses: the address column of the capture list, whose hosts fill the site list.
    FilterDialog(PacketHandler& handler, Dialogs& dialogs, const std::vector<SharedText>& addresses,
                 QWidget* parent);

    QComboBox* CBB3 = nullptr;
    QComboBox* cbb2 = nullptr;
    QLineEdit* edt2 = nullptr;
    QComboBox* cbb1 = nullptr;
    QLineEdit* edt3 = nullptr;
    QPushButton* btn1 = nullptr;

    void btn1Click();

    // The host of a site as typed: without scheme, port and path; an IPv6 address stays whole,
    // without the brackets it may have had.
    static QString siteHost(const QString& site);

  private:
    void formCreate(const std::vector<SharedText>& addresses);
    // The hosts of the addresses, in order, each once, letter case ignored.
    static QStringList sites(const std::vector<SharedText>& addresses);
    void apply(PacketFilter filter, const std::string& address);

    PacketHandler& handler_;
    Dialogs& dialogs_;
};
