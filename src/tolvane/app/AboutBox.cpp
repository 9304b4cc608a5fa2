#include "AboutBox.h"

#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "common/SettingKeys.h"
#include "common/gui/ScreenCentre.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutBox::AboutBox(const ProfileFile* settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("关于Tolvane"));
    setFixedSize(315, 234);
    // Centred on the screen, not on the main window as a dialog would be.
    centreOnScreen(*this);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* icon = new QLabel(panel);
    icon->setPixmap(QPixmap(QStringLiteral(":/tolvane.png"))
                        .scaled(41, 41, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(41, 41);

    auto* name = new QLabel(QStringLiteral("Tolvane（Zirbel）"), panel);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    name->setFont(bold);

    const std::string version =
        settings != nullptr ? settings->readString(settingkeys::kSystem, settingkeys::kVersion,
                                                   gbk::fromUtf8("未知"))
                            : gbk::fromUtf8("未知");
    Version = new QLabel(QStringLiteral("版本： ") + gbk::decode(version), panel);
    Version->setObjectName(QStringLiteral("Version"));

    auto* header = new QHBoxLayout;
    header->addWidget(icon);
    auto* nameAndVersion = new QVBoxLayout;
    nameAndVersion->addWidget(name);
    nameAndVersion->addWidget(Version);
    header->addLayout(nameAndVersion);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addLayout(header);
    for (const char* line :
         {"简介:  音乐、视频、图片....一网打尽！", "听到的、看到的网络文件地址，都在这张网里。",
          "遇到问题或建议，请访问官方网站。"}) {
        auto* label = new QLabel(QString::fromUtf8(line), panel);
        label->setWordWrap(true);
        panelLayout->addWidget(label);
    }

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("OKButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}
