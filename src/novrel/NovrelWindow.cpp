#include "NovrelWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

NovrelWindow::NovrelWindow(const QString& programFolder, Dialogs& dialogs)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      updater_(programFolder, dialogs,
               Updater::Log{[this](const QString& line) { mmo1->appendPlainText(line); },
                            [this](const QString& line) {
                                QTextCursor cursor(mmo1->document()->lastBlock());
                                cursor.select(QTextCursor::BlockUnderCursor);
                                cursor.removeSelectedText();
                                mmo1->appendPlainText(line);
                            }}) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvanenovrel"));
    setFixedSize(482, 288);

    auto* picture = new QLabel(this);
    picture->setFixedWidth(153);
    picture->setPixmap(QPixmap(QStringLiteral(":/tolvane.png"))
                           .scaled(120, 248, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);

    auto* box = new QGroupBox(QStringLiteral("软件升级信息"), this);
    mmo1 = new QPlainTextEdit(box);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setFixedHeight(202);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont song(QStringLiteral("宋体"));
    song.setPixelSize(12);
    mmo1->setFont(song);
    pb1 = new QProgressBar(box);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setFixedHeight(14);
    pb1->setTextVisible(false);
    pb1->setValue(0);
    btn3 =
        new QPushButton(QIcon(QStringLiteral(":/icons/upgrade.png")), QStringLiteral("升级"), box);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn4 = new QPushButton(QIcon(QStringLiteral(":/icons/exit.png")), QStringLiteral("关闭"), box);
    btn4->setObjectName(QStringLiteral("btn4"));
    mmo2 = new QPlainTextEdit(this);
    mmo2->setObjectName(QStringLiteral("mmo2"));
    mmo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo2->hide();

    // The window has a fixed 482 x 288: margins and spacing are kept small so the 202-pixel
    // log, the bar under it and the buttons all fit in the group box without overlapping.
    for (QPushButton* button : {btn3, btn4}) {
        button->setFixedSize(80, 26);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(btn3);
    buttons->addWidget(btn4);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 4, 6, 4);
    boxLayout->setSpacing(3);
    boxLayout->addWidget(mmo1);
    boxLayout->addWidget(pb1);
    boxLayout->addStretch();
    boxLayout->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(picture);
    layout->addWidget(box);

    connect(btn3, &QPushButton::clicked, &updater_, &Updater::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &QWidget::close);
    connect(&updater_, &Updater::workBegin, pb1, [this](qint64 expected) {
        pb1->setMinimum(0);
        pb1->setMaximum(expected > 0 ? static_cast<int>(std::min<qint64>(expected, INT_MAX)) : 0);
    });
    connect(&updater_, &Updater::work, pb1, [this](qint64 done) {
        if (pb1->maximum() > 0) {
            pb1->setValue(static_cast<int>(std::min<qint64>(done, pb1->maximum())));
        }
    });
    connect(&updater_, &Updater::workEnd, pb1, [this] {
        pb1->setMaximum(100);
        pb1->setValue(0);
    });
    connect(&updater_, &Updater::fileListChanged, mmo2, [this](const QStringList& lines) {
        mmo2->setPlainText(lines.join(QLatin1Char('\n')));
    });
    connect(&updater_, &Updater::busyChanged, this, [this](bool busy) {
        btn3->setEnabled(!busy);  // one operation at a time
        if (!busy && closeWhenIdle_) {
            close();
        }
    });
}

void NovrelWindow::closeEvent(QCloseEvent* event) {
    if (updater_.busy()) {
        closeWhenIdle_ = true;
        updater_.cancel();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
