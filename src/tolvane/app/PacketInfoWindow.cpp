#include "PacketInfoWindow.h"

#include "common/GbkCodec.h"
#include "common/gui/ScreenCentre.h"
#include "tolvane/harvest/PacketDump.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The memo keeps its lines apart by line feeds.
QString memoText(const std::string& bytes) {
    return gbk::decode(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

PacketInfoWindow::PacketInfoWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("数据包相关信息"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(513, 294);

    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("宋体"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(14);
    mmo1->setFont(font);
    // The selection stays visible when the memo has no focus.
    mmo1->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #FFFBF0; "
                       "selection-background-color: palette(highlight); "
                       "selection-color: palette(highlighted-text); }"));
    chk1 = new QCheckBox(QStringLiteral("显示十六进制文本"), this);
    chk1->setObjectName(QStringLiteral("chk1"));
    bsSkinButton1 = new QPushButton(QStringLiteral("关闭"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmo1);
    auto* row = new QHBoxLayout;
    row->addWidget(chk1);
    row->addStretch();
    row->addWidget(bsSkinButton1);
    layout->addLayout(row);

    connect(chk1, &QCheckBox::toggled, this, &PacketInfoWindow::ShowDatas);
    connect(bsSkinButton1, &QPushButton::clicked, this, &QWidget::close);

    centreOnScreen(*this);
}

void PacketInfoWindow::ShowDatas() {
    const std::string head = gbk::fromUtf8("本地IP： ") + LocalAddress + "\r\n" +
                             gbk::fromUtf8("网站IP： ") + RowEndpoint + "\r\n" +
                             gbk::fromUtf8("数据包： ") + "\r\n\r\n";
    if (chk1->isChecked()) {
        mmo1->setPlainText(memoText(head + StoHex(RowPacket)));
        return;
    }
    const QString text = memoText(head + RowPacket);
    mmo1->setPlainText(text);
    const QString address = memoText(RowAddress);
    const qsizetype at = address.isEmpty() ? -1 : text.indexOf(address);
    if (at >= 0) {
        QTextCursor cursor = mmo1->textCursor();
        cursor.setPosition(static_cast<int>(at));
        cursor.setPosition(static_cast<int>(at + address.size()), QTextCursor::KeepAnchor);
        mmo1->setTextCursor(cursor);
    }
}
