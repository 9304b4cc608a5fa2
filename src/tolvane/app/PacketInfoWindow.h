#pragma once

#include <QWidget>
#include <string>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// The packet information window (TForm4, "数据包相关信息"): the local address, the remote end
// and the packet of one row, as text with the row's address selected, or as a hex dump. It is
// freed when it closes.
class PacketInfoWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PacketInfoWindow(QWidget* parent = nullptr);

    QPlainTextEdit* mmo1 = nullptr;
    QCheckBox* chk1 = nullptr;
    QPushButton* bsSkinButton1 = nullptr;

    // The three texts copied from the chosen row (GBK), and the local address shown with them.
    std::string RowAddress;
    std::string RowEndpoint;
    std::string RowPacket;
    std::string LocalAddress;

    void ShowDatas();
};
