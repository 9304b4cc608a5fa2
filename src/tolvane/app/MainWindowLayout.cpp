// The window as built at start: menus, tool bar with the banner, the two lists, the status
// bar, the popup menus and the timers.
#include "MainWindow.h"
#include "StatusText.h"

#include "ListCellDelegate.h"
#include "WebView.h"
#include "common/GbkCodec.h"
#include "common/gui/ColumnWidths.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/CaptureListView.h"
#include "tolvane/capture/FrameText.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/FileTypeCatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

QAction* addEntry(QMenu* menu, const char* objectName, const char* caption,
                  const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(shortcut);
    return action;
}

// picture names a 40 x 40 picture of the program's resources.
QToolButton* addToolButton(QToolBar* bar, const char* objectName, const char* caption,
                           const char* picture) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(QString::fromUtf8(caption));
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(picture))));
    button->setIconSize(QSize(40, 40));
    button->setFixedSize(55, 60);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// A panel of a fixed width, or, without one, a text that takes the room left and gives way
// when there is too little.
QLabel* addStatusPanel(QStatusBar* bar, const char* objectName, const char* text, int width) {
    QLabel* panel = width > 0 ? new QLabel(QString::fromUtf8(text), bar)
                              : new StatusText(QString::fromUtf8(text), bar);
    panel->setObjectName(QString::fromLatin1(objectName));
    if (width > 0) {
        panel->setFixedWidth(width);
        bar->addWidget(panel);
    } else {
        panel->setAlignment(Qt::AlignCenter);
        // Grows into the room left, but never below its whole text while there is room for it
        // (a stretch factor would share the room out evenly, cutting a long text beside empty
        // ones).
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(panel);
    }
    return panel;
}

// A column's width as laid out, and texts it must show whole besides its caption: the column
// takes the wider of the two, since a desktop's font may be wider than the one the widths
// were made for. The last column takes the rest of the list.
struct ColumnSize {
    int width;
    QStringList texts;
};

CaptureListView* makeList(QWidget* parent, const char* objectName, CaptureListModel* model,
                          const QList<ColumnSize>& columns, bool gridLines) {
    auto* list = new CaptureListView(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setModel(model);
    list->setItemDelegate(new ListCellDelegate(gridLines, list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    list->setFont(font);
    for (int column = 0; column < columns.size(); ++column) {
        const ColumnSize& size = columns[column];
        const QString caption =
            model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        list->setColumnWidth(
            column,
            std::max(size.width, columnWidthForTexts(*list, size.texts + QStringList{caption})));
    }
    return list;
}

// What the capture lists show in their columns of directions and of types: the latter holds
// the category of an address row, or the protocol of a packet row (the widest unknown one
// with a three-digit number) under the caption "协议".
QStringList directionTexts() {
    return {gbk::decode(frametext::directionText(true)),
            gbk::decode(frametext::directionText(false))};
}

QStringList typeAndProtocolTexts() {
    QStringList texts{QStringLiteral("协议")};
    for (const Catalogue::Caption& caption : Catalogue::kCaptions) {
        texts << QString::fromUtf8(caption.text);
    }
    for (int protocol : {1, 6, 17, 80, 255}) {
        texts << gbk::decode(frametext::protocolName(protocol));
    }
    return texts;
}

}  // namespace

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* capture = bar->addMenu(QStringLiteral("嗅探(&C)"));
    N12 = addEntry(capture, "N12", "开始嗅探", Qt::Key_F3);
    N13 = addEntry(capture, "N13", "停止嗅探", Qt::Key_F4);
    N61 = addEntry(capture, "N61", "打开抓包文件…", QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(N61, &QAction::triggered, this, &MainWindow::N61Click);
    capture->addSeparator();
    QMenu* workMode = capture->addMenu(QStringLiteral("工作模式"));
    URL2 = addEntry(workMode, "URL2", "获取URL");
    URL2->setCheckable(true);
    URL2->setChecked(true);
    N34 = addEntry(workMode, "N34", "列举数据包");
    N34->setCheckable(true);
    connect(URL2, &QAction::triggered, this, &MainWindow::URL2Click);
    connect(N34, &QAction::triggered, this, &MainWindow::N34Click);
    connect(addEntry(capture, "N39", "过滤设置"), &QAction::triggered, this, &MainWindow::N39Click);
    connect(addEntry(capture, "N60", "打开记录密钥的浏览器"), &QAction::triggered, this,
            &MainWindow::browseWithKeyLog);
    capture->addSeparator();
    connect(addEntry(capture, "N15", "退  出", QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &MainWindow::btn11Click);

    listMenuEntries = addListEntries(bar->addMenu(QStringLiteral("列表(&L)")), ListMenu::Main,
                                     [this](ListCommand command) { runListCommand(command); });

    QMenu* settingsMenu = bar->addMenu(QStringLiteral("设置(&O)"));
    N1 = settingsMenu->addMenu(QStringLiteral("网络适配器(&D)"));
    N1->setObjectName(QStringLiteral("N1"));
    // The separator stays when no adapter stands in front of it.
    N1->setSeparatorsCollapsible(false);
    dfgd1 = N1->addSeparator();
    dfgd1->setObjectName(QStringLiteral("dfgd1"));
    N51 = addEntry(N1, "N51", "网卡测试");
    connect(N51, &QAction::triggered, this, &MainWindow::N51Click);
    settingsMenu->addSeparator();
    connect(addEntry(settingsMenu, "N18", "综合设置(&P)"), &QAction::triggered, this,
            &MainWindow::N18Click);

    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    connect(addEntry(help, "N29", "帮助文件", Qt::Key_F1), &QAction::triggered, this,
            &MainWindow::N29Click);
    connect(addEntry(help, "N31", "访问作者主页", QKeySequence(Qt::CTRL | Qt::Key_H)),
            &QAction::triggered, this, &MainWindow::lbl1Click);
    connect(addEntry(help, "N30", "升级查询", QKeySequence(Qt::CTRL | Qt::Key_U)),
            &QAction::triggered, this, &MainWindow::N30Click);
    help->addSeparator();
    connect(addEntry(help, "N32", "关于Tolvane"), &QAction::triggered, this, &MainWindow::N32Click);
}

void MainWindow::buildToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlb1"));
    bar->setMovable(false);
    bar->setFixedHeight(62);
    bar->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; }"));
    addToolBar(bar);

    btn3 = addToolButton(bar, "btn3", "开始嗅探", "start");
    btn4 = addToolButton(bar, "btn4", "停止嗅探", "stop");
    bar->addSeparator();
    btn5 = addToolButton(bar, "btn5", "设  置", "settings");
    bar->addSeparator();
    btn11 = addToolButton(bar, "btn11", "退  出", "exit");
    bar->addSeparator();
    connect(btn5, &QToolButton::clicked, this, &MainWindow::N18Click);
    connect(btn11, &QToolButton::clicked, this, &MainWindow::btn11Click);

    // The banner shows a clipped part of the page, without its upper-left margin.
    auto* bannerPanel = new QWidget(bar);
    bannerPanel->setObjectName(QStringLiteral("bsSkinPanel1"));
    bannerPanel->setFixedSize(460, 60);
    bannerPanel->setStyleSheet(QStringLiteral("background: white;"));
    banner = new WebView(bannerPanel);
    banner->setObjectName(QStringLiteral("WebBrowser1"));
    banner->setGeometry(-11, -17, 555, 193);
    banner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    banner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->addWidget(bannerPanel);
}

void MainWindow::buildWorkArea() {
    notebook = new QStackedWidget(this);
    notebook->setObjectName(QStringLiteral("nbk1"));

    auto* all = new QWidget(notebook);
    all->setObjectName(QStringLiteral("all"));
    auto* allLayout = new QVBoxLayout(all);
    allLayout->setContentsMargins(0, 0, 0, 0);
    // Never seen: the local addresses and a check box kept behind the capture list.
    cbb2 = new QComboBox(all);
    cbb2->setObjectName(QStringLiteral("cbb2"));
    cbb2->hide();
    chkListPackets = new QCheckBox(QStringLiteral("列举数据包"), all);
    chkListPackets->setObjectName(QStringLiteral("chk1"));
    chkListPackets->hide();
    const QString addressCaption =
        QString(61, QLatin1Char(' ')) + QStringLiteral("地    址  [所有类型文件]");
    LV1Model = new CaptureListModel(core_.store, CaptureList::All,
                                    {QStringLiteral("文件类型"), QStringLiteral("数据包方向"),
                                     addressCaption, QStringLiteral("备注")},
                                    this);
    LV1 = makeList(all, "LV1", LV1Model,
                   {{80, typeAndProtocolTexts()}, {88, directionTexts()}, {480, {}}}, true);
    LV1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    allLayout->addWidget(LV1);

    auto* other = new QWidget(notebook);
    other->setObjectName(QStringLiteral("other"));
    auto* otherLayout = new QVBoxLayout(other);
    otherLayout->setContentsMargins(0, 0, 0, 0);
    lv2Model = new CaptureListModel(
        core_.store, CaptureList::Category,
        {QStringLiteral("数据包方向"), QString(61, QLatin1Char(' ')) + QStringLiteral("地 址")},
        this);
    lv2 = makeList(other, "lv2", lv2Model, {{100, directionTexts()}, {600, {}}}, false);
    lv2->setSelectionMode(QAbstractItemView::SingleSelection);
    otherLayout->addWidget(lv2);

    notebook->addWidget(all);
    notebook->addWidget(other);
    setCentralWidget(notebook);
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("bsSkinStatusBar1"));
    statusCaption = addStatusPanel(bar, "bsSkinStatusPanel1", "状态:", 81);
    bsSkinStatusPanel5 = addStatusPanel(bar, "bsSkinStatusPanel5", "停止嗅探", 80);
    bsSkinStatusPanel3 = addStatusPanel(bar, "bsSkinStatusPanel3", "当前工作模式[获取URL]", 161);
    encryptedPanel = addStatusPanel(bar, "encryptedPanel", "", 0);
    fileProgress = new QProgressBar(bar);
    fileProgress->setObjectName(QStringLiteral("fileProgress"));
    fileProgress->setRange(0, 1000);
    fileProgress->setFixedWidth(120);
    fileProgress->setFormat(QStringLiteral("%p%"));
    fileProgress->hide();
    bar->addWidget(fileProgress);
    fileCancel = new QToolButton(bar);
    fileCancel->setObjectName(QStringLiteral("fileCancel"));
    fileCancel->setText(QStringLiteral("取消"));
    fileCancel->hide();
    bar->addWidget(fileCancel);
    listLimitPanel = addStatusPanel(bar, "listLimitPanel", "", 0);
    lbl1 = addStatusPanel(bar, "lbl1", "", 0);
    lbl1->setCursor(Qt::PointingHandCursor);
    lbl1->installEventFilter(this);
}

void MainWindow::buildPopupMenus() {
    bsSkinPopupMenu1 = new QMenu(this);
    bsSkinPopupMenu1->setObjectName(QStringLiteral("bsSkinPopupMenu1"));
    N5 = bsSkinPopupMenu1->addMenu(QStringLiteral("分类察看"));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = addEntry(N5, "N6", "全部");
    N6->setCheckable(true);
    N6->setChecked(true);
    N5->addSeparator();
    // One entry per category view of the catalogue, in its order.
    constexpr std::array viewNames{"N41", "N45", "N46", "N47", "N48"};
    static_assert(viewNames.size() == Catalogue::kViewCount);
    auto name = viewNames.begin();
    for (const Catalogue::Caption& caption : Catalogue::kCaptions) {
        if (caption.viewed) {
            addEntry(N5, *name++, caption.text)->setCheckable(true);
        }
    }
    for (QAction* item : N5->actions()) {
        if (!item->isSeparator()) {
            connect(item, &QAction::triggered, this, [this, item] { N6Click(item); });
        }
    }
    bsSkinPopupMenu1->addSeparator();
    listPopupEntries = addListEntries(bsSkinPopupMenu1, ListMenu::Popup,
                                      [this](ListCommand command) { runListCommand(command); });
    N27 = listPopupEntries.at(ListCommand::ViewPacket);
    N27->setCheckable(true);
    for (CaptureListView* list : {LV1, lv2}) {
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            bsSkinPopupMenu1->popup(list->viewport()->mapToGlobal(at));
        });
        // The shortcuts of the popup's own commands work while a list has the focus; the
        // others are the main menu's.
        for (auto [command, entry] : listPopupEntries) {
            if (!inMainMenu(command)) {
                entry->setShortcutContext(Qt::WidgetWithChildrenShortcut);
                list->addAction(entry);
            }
        }
        list->viewport()->installEventFilter(this);
        connect(list, &QAbstractItemView::doubleClicked, this, &MainWindow::LV1Db2Click);
    }

    pm2PPM1 = new QMenu(this);
    pm2PPM1->setObjectName(QStringLiteral("pm2PPM1"));
    addEntry(pm2PPM1, "MenuItem1", "增加文件类型");
    addEntry(pm2PPM1, "MenuItem2", "删除所选文件类型");
}

void MainWindow::buildTimers() {
    // An interval of 0 keeps an enabled timer from firing; a one-shot handler sets its own
    // timer's interval to 0 when it runs, so a stopped timer with interval 0 stands for both.
    struct Setup {
        QTimer* timer;
        const char* name;
        int intervalMs;
        bool running;
        void (MainWindow::*handler)();
    };
    for (const Setup& setup :
         {Setup{&tmr1, "tmr1", 1000, true, &MainWindow::tmr1Timer},
          Setup{&tmr2, "tmr2", 0, false, &MainWindow::tmr2Timer},
          Setup{&tmr3, "tmr3", 59000, true, &MainWindow::tmr3Timer},
          Setup{&tmr4, "tmr4", 0, false, &MainWindow::tmr4Timer},
          Setup{&tmr5, "tmr5", 1000, false, &MainWindow::tmr5Timer},
          Setup{&tmr6, "tmr6", 500, false, &MainWindow::tmr6Timer},
          Setup{&tmr7, "tmr7", 500, false, &MainWindow::tmr7Timer},
          Setup{&encryptedTimer_, "encryptedTimer", 1000, true,
                &MainWindow::showEncryptedConnections},
          Setup{&listLimitTimer_, "listLimitTimer", 1000, true, &MainWindow::showListLimit}}) {
        setup.timer->setObjectName(QString::fromLatin1(setup.name));
        setup.timer->setInterval(setup.intervalMs);
        if (setup.handler != nullptr) {
            connect(setup.timer, &QTimer::timeout, this, setup.handler);
        }
        if (setup.running) {
            setup.timer->start();
        }
    }
}
