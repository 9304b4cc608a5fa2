#include "MainWindow.h"

#include "AboutBox.h"
#include "AdapterChoice.h"
#include "AdapterTest.h"
#include "FilterDialog.h"
#include "ListCellDelegate.h"
#include "PacketInfoWindow.h"
#include "UpdateCheck.h"
#include "WebView.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "common/ProgramFolder.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"
#include "common/Shell.h"
#include "common/gui/EmptyCaption.h"
#include "common/gui/ScreenCentre.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/CaptureListModel.h"
#include "tolvane/harvest/FileTypeCatalogue.h"
#include "tolvane/harvest/ListClipboard.h"
#include "tolvane/harvest/ListSaver.h"
#include "tolvane/harvest/RegistryStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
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

QLabel* addStatusPanel(QStatusBar* bar, const char* objectName, const char* text, int width) {
    auto* panel = new QLabel(QString::fromUtf8(text), bar);
    panel->setObjectName(QString::fromLatin1(objectName));
    if (width > 0) {
        panel->setFixedWidth(width);
        bar->addWidget(panel);
    } else {
        panel->setAlignment(Qt::AlignCenter);
        bar->addWidget(panel, 1);
    }
    return panel;
}

QTreeView* makeList(QWidget* parent, const char* objectName, CaptureListModel* model,
                    const QList<int>& widths, bool gridLines) {
    auto* list = new QTreeView(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setModel(model);
    list->setItemDelegate(new ListCellDelegate(gridLines, list));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    list->setFont(font);
    for (int column = 0; column < widths.size(); ++column) {
        list->setColumnWidth(column, widths[column]);
    }
    return list;
}

// The window a command opens is shown, or brought forward when it is open already.
void showInFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

MainWindow::MainWindow(const QString& programFolder, Dialogs& dialogs, Shell& shell,
                       CaptureCore& core, RegistryStore& registry, QWidget* parent)
    : QMainWindow(parent),
      programFolder_(programFolder),
      dialogs_(dialogs),
      shell_(shell),
      core_(core),
      listCommands_(core.store),
      registry_(registry),
      programStarter_(shell, registry.winePrefix()),
      managerHandoff_(registry, programStarter_, desktopWindows_, dialogs),
      kestrumSender_(handofflink::socketPath(), [this] {
          shell_.startProgram(QDir(programFolder_).filePath(QStringLiteral("kestrum")));
      }) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));
    resize(725, 501);
    centreOnScreen(*this);
    setWindowIcon(QIcon(QStringLiteral(":/tolvane.png")));

    buildMenus();
    buildToolBar();
    buildWorkArea();
    buildStatusBar();
    buildPopupMenus();
    buildTimers();
    connectCapture();

    trayIcon = new QSystemTrayIcon(windowIcon(), this);
    trayIcon->setObjectName(QStringLiteral("bsSkinTrayIcon1"));
    trayIcon->setToolTip(QStringLiteral("欢迎使用Tolvane！"));
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this] {
        trayIcon->hide();
        showNormal();
        activateWindow();
    });

    formCreate();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* capture = bar->addMenu(QStringLiteral("嗅探(&C)"));
    N12 = addEntry(capture, "N12", "开始嗅探", Qt::Key_F3);
    N13 = addEntry(capture, "N13", "停止嗅探", Qt::Key_F4);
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
    LV1 = makeList(all, "LV1", LV1Model, {80, 88, 480}, true);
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
    lv2 = makeList(other, "lv2", lv2Model, {100, 600}, false);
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
    for (QTreeView* list : {LV1, lv2}) {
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
    for (const Setup& setup : {Setup{&tmr1, "tmr1", 1000, true, &MainWindow::tmr1Timer},
                               Setup{&tmr2, "tmr2", 0, false, &MainWindow::tmr2Timer},
                               Setup{&tmr3, "tmr3", 59000, true, &MainWindow::tmr3Timer},
                               Setup{&tmr4, "tmr4", 0, false, &MainWindow::tmr4Timer},
                               Setup{&tmr5, "tmr5", 1000, false, &MainWindow::tmr5Timer},
                               Setup{&tmr6, "tmr6", 500, false, &MainWindow::tmr6Timer},
                               Setup{&tmr7, "tmr7", 500, false, &MainWindow::tmr7Timer}}) {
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

void MainWindow::connectCapture() {
    connect(btn3, &QToolButton::clicked, this, &MainWindow::Star);
    connect(N12, &QAction::triggered, this, &MainWindow::Star);
    connect(btn4, &QToolButton::clicked, this, &MainWindow::Stop);
    connect(N13, &QAction::triggered, this, &MainWindow::Stop);

    // The capture thread changes the lists and the local addresses; the window follows on
    // its own thread, in the order of the changes.
    core_.store.setPendingListener([models = std::array{LV1Model, lv2Model}](CaptureList list) {
        models[static_cast<size_t>(list)]->schedule();
    });
    core_.localAddresses.setChangeListener([this] {
        QMetaObject::invokeMethod(
            cbb2,
            [combo = cbb2, &addresses = core_.localAddresses] {
                QStringList items;
                for (const std::string& address : addresses.takeChange()) {
                    items << QString::fromStdString(address);
                }
                combo->clear();
                combo->addItems(items);
                combo->setCurrentIndex(static_cast<int>(items.size()) - 1);
            },
            Qt::QueuedConnection);
    });
}

QString MainWindow::vendorHost() const {
    const std::string fallback = settingkeys::kDefaultVendorHost;
    if (settings_ == nullptr) {
        return QString::fromStdString(fallback);
    }
    return gbk::decode(
        settings_->readString(settingkeys::kSystem, settingkeys::kVendorHost, fallback));
}

void MainWindow::formCreate() {
    const QString settingsPath = programfolder::settingsFile(programFolder_);
    if (!settingsPath.isEmpty()) {
        settings_ = std::make_unique<ProfileFile>(QFile::encodeName(settingsPath).toStdString());
    }
    const QString host = vendorHost();
    lbl1->setText(QStringLiteral("官方网站  ") + host);
    // The advertisement page, in the banner or anywhere, is never listed.
    core_.harvest.load(settings_.get());
    banner->navigate(gbk::decode(core_.harvest.advertisement()));

    if (settings_ == nullptr) {
        dialogs_.message(Dialogs::Kind::Error, QStringLiteral("安装文件损坏，请重新安装！"),
                         Dialogs::Buttons::Ok);
        return;
    }
    setWindowTitle(gbk::decode(settings_->readString(settingkeys::kSystem, settingkeys::kTitle,
                                                     gbk::fromUtf8("Tolvane(Zirbel)"))));
    btn3->setEnabled(true);
    followAdapters();
    notebook->setCurrentIndex(0);
    if (settings_->readBool(settingkeys::kSystem, settingkeys::kAutoRun, true)) {
        tmr2.setInterval(kAutoStartDelayMs);
        tmr2.start();
    }
}

// The menu follows the adapter choice; the adapter test runs its trials through the start
// and stop buttons' handlers.
void MainWindow::followAdapters() {
    adapters_ = std::make_unique<AdapterChoice>(*settings_);
    adapterTest_ = std::make_unique<AdapterTest>(*adapters_, core_.handler, dialogs_);
    connect(adapters_.get(), &AdapterChoice::listed, this, [this] {
        for (const Adapter& adapter : adapters_->adapters()) {
            addAdapterItem(adapter.name, adapter.name == adapters_->SelectedAdapter());
        }
    });
    connect(adapters_.get(), &AdapterChoice::selected, this, [this](int index) {
        for (int i = 0; i < adapterCount(); ++i) {
            adapterItem(i)->setChecked(i == index);
        }
    });
    connect(adapters_.get(), &AdapterChoice::driverOfferWanted, this, [this] {
        tmr4.setInterval(1);
        tmr4.start();
    });
    connect(adapters_.get(), &AdapterChoice::testWanted, this, [this] { tmr5.start(1000); });
    connect(adapterTest_.get(), &AdapterTest::startCapture, this, &MainWindow::Star);
    connect(adapterTest_.get(), &AdapterTest::stopCapture, this, &MainWindow::Stop);
}

const std::string& MainWindow::selectedAdapter() const {
    return adapters_->SelectedAdapter();
}

void MainWindow::addAdapterItem(const std::string& deviceName, bool checked) {
    // The caption is the device name verbatim: no letter of it becomes a hot key.
    QString caption = gbk::decode(deviceName);
    auto* item = new QAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")), N1);
    item->setData(QByteArray::fromStdString(deviceName));
    item->setCheckable(true);
    item->setChecked(checked);
    connect(item, &QAction::triggered, this, [this, item] { c(item); });
    N1->insertAction(dfgd1, item);
    adapterItems_.push_back(item);
}

void MainWindow::c(QAction* item) {
    const auto position =
        std::find(adapterItems_.begin(), adapterItems_.end(), item) - adapterItems_.begin();
    runGuarded(dialogs_, [&] { adapters_->select(static_cast<int>(position)); });
}

void MainWindow::Star() {
    core_.store.clear(CaptureList::All);
    LV1Model->flush();
    core_.queue.clear();
    switch (core_.run.start(selectedAdapter())) {
        case CaptureRun::StartResult::NoDeviceList:
            return;
        case CaptureRun::StartResult::AdapterMissing:
            dialogs_.message(Dialogs::Kind::Information,
                             QStringLiteral("网络适配器设置错误，程序将会测试所有网络适配器！"),
                             Dialogs::Buttons::Ok);
            tmr5.start(1000);
            return;
        case CaptureRun::StartResult::OpenFailed:
            // The library's own error text is not shown; the user is told what to do.
            dialogs_.message(
                Dialogs::Kind::Error,
                QStringLiteral("无法打开网络适配器“%1”！\r\n\r\n"
                               "抓包需要 root 权限，或者先给程序授予抓包权限：\r\n"
                               "sudo setcap cap_net_raw,cap_net_admin=eip %2")
                    .arg(gbk::decode(selectedAdapter()), QApplication::applicationFilePath()),
                Dialogs::Buttons::Ok);
            return;
        case CaptureRun::StartResult::Started:
            btn3->setEnabled(false);
            N12->setEnabled(false);
            bsSkinStatusPanel5->setText(QStringLiteral("开始嗅探"));
            return;
    }
}

void MainWindow::Stop() {
    core_.run.stop();
    btn3->setEnabled(true);
    N12->setEnabled(true);
    core_.handler.clearFilter();
    core_.store.ListBusy = false;
    bsSkinStatusPanel5->setText(QStringLiteral("停止嗅探"));
}

void MainWindow::URL2Click() {
    URL2->setChecked(true);
    N34->setChecked(false);
    LV1Model->setCaption(0, QStringLiteral("文件类型"));
    LV1Model->setCaption(3, QStringLiteral("备注"));
    core_.handler.ListMode = false;
    bsSkinStatusPanel3->setText(QStringLiteral("当前工作模式[嗅探URL]"));
}

void MainWindow::N34Click() {
    URL2->setChecked(false);
    N34->setChecked(true);
    N6Click(N6);
    core_.handler.ListMode = true;
    LV1Model->setCaption(0, QStringLiteral("协议"));
    LV1Model->setCaption(3, QStringLiteral("长度"));
    bsSkinStatusPanel3->setText(QStringLiteral("当前工作模式[列举数据包]"));
}

void MainWindow::N6Click(QAction* item) {
    for (QAction* view : N5->actions()) {
        view->setChecked(false);
    }
    item->setChecked(true);
    core_.harvest.setCategoryView(item == N6 ? std::string() : gbk::encode(item->text()));
    flck(item->text());
}

void MainWindow::flck(const QString& caption) {
    if (caption == QStringLiteral("全部")) {
        notebook->setCurrentIndex(0);
        return;
    }
    notebook->setCurrentIndex(1);
    lv2Model->setCaption(1, QString(75, QLatin1Char(' ')) + QStringLiteral("地    址  [") +
                                caption + QStringLiteral("]"));
    core_.store.rebuildCategory(Catalogue::viewFilter(gbk::encode(caption)));
    lv2Model->flush();
}

CaptureList MainWindow::activeList() const {
    return N6->isChecked() ? CaptureList::All : CaptureList::Category;
}

QTreeView* MainWindow::listView(CaptureList list) const {
    return list == CaptureList::All ? LV1 : lv2;
}

std::vector<RowId> MainWindow::selectedIds(CaptureList list) const {
    // Read from the selection's ranges, so that a selection of a million rows costs as
    // little as one of a single row where only its top is needed.
    const CaptureListModel* model = list == CaptureList::All ? LV1Model : lv2Model;
    std::vector<RowId> ids;
    for (const QItemSelectionRange& range : listView(list)->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            ids.push_back(model->idAt(row));
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<SelectedEntry> MainWindow::LVSLT() const {
    const CaptureList list = activeList();
    const CaptureListModel* model = list == CaptureList::All ? LV1Model : lv2Model;
    int top = -1;
    for (const QItemSelectionRange& range : listView(list)->selectionModel()->selection()) {
        top = top < 0 ? range.top() : std::min(top, range.top());
    }
    return listCommands_.LVSLT(list, top < 0 ? std::nullopt : std::optional(model->idAt(top)));
}

void MainWindow::runListCommand(ListCommand command) {
    switch (command) {
        case ListCommand::CopyAddress:
            return N20Click();
        case ListCommand::CopyPacket:
            return N21Click();
        case ListCommand::Delete:
            return N23Click();
        case ListCommand::AddNote:
            return N4Click();
        case ListCommand::SaveList:
            return N17Click();
        case ListCommand::ClearList:
            return N9Click();
        case ListCommand::ViewPacket:
            return N27Click();
        case ListCommand::DecodeAddress:
            return N40Click();
        case ListCommand::NetTransport:
            return N8Click();
        case ListCommand::FlashGet:
            return N43Click();
        case ListCommand::Kestrum:
            return N3Click();
    }
}

void MainWindow::N23Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        listCommands_.deleteRow(*entry);
        (entry->list == CaptureList::All ? LV1Model : lv2Model)->flush();
    }
}

void MainWindow::N20Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        listclipboard::putText(entry->address);
    }
}

void MainWindow::N21Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (entry && entry->data) {
        listclipboard::putPacket(*entry->data->PacketText);
    }
}

void MainWindow::N4Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry || entry->list != CaptureList::All) {
        return;
    }
    // Cancelling gives the dialog's initial text, which is empty: the note is cleared.
    const QString note = dialogs_
                             .inputText(QStringLiteral("编辑备注"),
                                        QStringLiteral("一般只有需要保存的列表才编辑！"), {})
                             .value_or(QString());
    listCommands_.setNote(entry->id, gbk::encode(note));
    LV1Model->flush();
}

void MainWindow::N17Click() {
    const CaptureList list = activeList();
    ListSaver::N17Click(dialogs_, [this, list](bool all) {
        if (all) {
            return listCommands_.addresses(list, nullptr);
        }
        const std::vector<RowId> selected = selectedIds(list);
        return listCommands_.addresses(list, &selected);
    });
}

void MainWindow::N9Click() {
    listCommands_.clearBoth();
    LV1Model->flush();
    lv2Model->flush();
}

void MainWindow::N40Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        listCommands_.decodeAddress(*entry);
        (entry->list == CaptureList::All ? LV1Model : lv2Model)->flush();
    }
}

void MainWindow::showPacket(const SelectedEntry& entry) {
    packetWindow_->RowAddress = entry.address;
    packetWindow_->RowEndpoint = entry.data ? entry.data->Endpoint : std::string();
    packetWindow_->RowPacket =
        entry.data && entry.data->PacketText ? *entry.data->PacketText : std::string();
    packetWindow_->LocalAddress = gbk::encode(cbb2->currentText());
    packetWindow_->ShowDatas();
}

void MainWindow::N27Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry) {
        N27->setChecked(packetWindow_ != nullptr);
        return;
    }
    if (packetWindow_ == nullptr) {
        packetWindow_ = new PacketInfoWindow(this);
        // Tied to the menu entry: when the main window goes, the entry may be gone before the
        // packet window, and nothing is left to uncheck.
        connect(packetWindow_, &QObject::destroyed, N27,
                [entry = N27] { entry->setChecked(false); });
    }
    packetWindow_->show();
    N27->setChecked(true);
    showPacket(*entry);
}

PacketInfoWindow* MainWindow::packetWindow() const {
    return packetWindow_;
}

void MainWindow::N8Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        if (managerHandoff_.handOff(DownloadManager::NetTransport(), entry->address)) {
            tmr6.start();
        }
    }
}

void MainWindow::N43Click() {
    if (std::optional<SelectedEntry> entry = LVSLT()) {
        if (managerHandoff_.handOff(DownloadManager::FlashGet(), entry->address)) {
            tmr7.start();
        }
    }
}

void MainWindow::tmr6Timer() {
    if (managerHandoff_.pressNewDownload(DownloadManager::NetTransport())) {
        tmr6.stop();
    }
}

void MainWindow::tmr7Timer() {
    if (managerHandoff_.pressNewDownload(DownloadManager::FlashGet())) {
        tmr7.stop();
    }
}

void MainWindow::N3Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry || !entry->data) {
        return;
    }
    if (!kestrumSender_.handOff(*entry->data->PacketText)) {
        dialogs_.message(Dialogs::Kind::Error,
                         QStringLiteral("未找到Kestrum窗口！软件未安装或者未正常运行，请检查！"),
                         Dialogs::Buttons::Ok);
    }
}

void MainWindow::LV1Db2Click() {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry) {
        return;
    }
    // The settings page writes its choice and the other program's path the moment they
    // change, so the file says what the page shows (any other number shows rb1 chosen).
    switch (settings_->readInteger(settingkeys::kSystem, settingkeys::kDefaultDl, 1)) {
        case 2:
            return N43Click();
        case 3:
            listclipboard::putText(entry->address);
            programStarter_.startCommandLine(
                settings_->readString(settingkeys::kSystem, settingkeys::kDownloadPath, ""),
                entry->address);
            return;
        default:
            return N8Click();
    }
}

void MainWindow::lv1MouseUp(QTreeView* list) {
    std::optional<SelectedEntry> entry = LVSLT();
    if (!entry) {
        return;
    }
    const QString endpoint = gbk::decode(entry->data ? entry->data->Endpoint : std::string());
    QToolTip::showText(QCursor::pos(), QStringLiteral("IP:  ") + endpoint, list);
    listclipboard::putText(entry->address);
    if (N27->isChecked() && packetWindow_ != nullptr) {
        showPacket(*entry);
    }
}

void MainWindow::N39Click() {
    if (filterDialog_ == nullptr) {
        filterDialog_ = new FilterDialog(core_.handler, dialogs_,
                                         core_.store.addresses(CaptureList::All), this);
    }
    showInFront(filterDialog_);
}

FilterDialog* MainWindow::filterDialog() const {
    return filterDialog_;
}

void MainWindow::btn11Click() {
    close();
}

void MainWindow::N18Click() {
    emit settingsWanted(0);
}

void MainWindow::N51Click() {
    emit adapterTestWanted();
}

void MainWindow::N29Click() {
    const QString name = QStringLiteral("readme.html");
    QString path = programfolder::findFile(QDir::currentPath(), name);
    if (path.isEmpty()) {
        path = programfolder::findFile(programFolder_, name);
    }
    if (!path.isEmpty()) {
        shell_.openUrl(QUrl::fromLocalFile(path));
    }
}

void MainWindow::lbl1Click() {
    shell_.openUrl(QUrl(QStringLiteral("http://") + vendorHost()));
}

void MainWindow::N32Click() {
    if (aboutBox_ == nullptr) {
        aboutBox_ = new AboutBox(settings_.get(), this);
    }
    showInFront(aboutBox_);
}

AboutBox* MainWindow::aboutBox() const {
    return aboutBox_;
}

void MainWindow::tmr1Timer() {
    tmr1.stop();
    tmr1.setInterval(0);
    core_.localAddresses.refresh();
}

void MainWindow::tmr2Timer() {
    tmr2.stop();
    tmr2.setInterval(0);
    if (btn3->isEnabled()) {
        btn3->click();
    }
}

QString MainWindow::vendorBaseAddress() const {
    return QStringLiteral("http://") + vendorHost() + QStringLiteral("/");
}

int MainWindow::runUpdateCheck() {
    if (checkingForUpdate_) {
        return -1;  // one check at a time
    }
    checkingForUpdate_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checkingForUpdate_};
    return UpdateCheck(programFolder_, *settings_, vendorBaseAddress()).Novrel();
}

void MainWindow::startNovrel() {
    shell_.startProgram(QDir(programFolder_).filePath(QStringLiteral("novrel")));
}

void MainWindow::tmr3Timer() {
    tmr3.stop();
    tmr3.setInterval(0);
    runGuarded(dialogs_, [this] {
        if (runUpdateCheck() != UpdateCheck::OtherVersion ||
            askToUpdate() != Dialogs::Answer::Yes) {
            return;
        }
        settings_->writeInteger(settingkeys::kFileType, settingkeys::kWindowHandle,
                                static_cast<long long>(winId()));
        settings_->writeString(settingkeys::kFileType, settingkeys::kUpdatePath,
                               gbk::encode(vendorBaseAddress()));
        startNovrel();
    });
}

void MainWindow::N30Click() {
    runGuarded(dialogs_, [this] {
        switch (runUpdateCheck()) {
            case UpdateCheck::FetchFailed:
                dialogs_.message(Dialogs::Kind::Warning, QStringLiteral("未连接到升级服务器！"),
                                 Dialogs::Buttons::Ok);
                return;
            case UpdateCheck::SameVersion:
                dialogs_.message(Dialogs::Kind::Information, QStringLiteral("已经是最新版本！"),
                                 Dialogs::Buttons::Ok);
                return;
            case UpdateCheck::OtherVersion:
                if (askToUpdate() == Dialogs::Answer::Yes) {
                    startNovrel();
                    close();
                }
                return;
            default:
                return;
        }
    });
}

Dialogs::Answer MainWindow::askToUpdate() {
    return dialogs_.message(Dialogs::Kind::Information,
                            QStringLiteral("程序发现有了更新的版本，是否需要升级？"),
                            Dialogs::Buttons::YesNo);
}

void MainWindow::tmr4Timer() {
    tmr4.stop();
    tmr4.setInterval(0);
    if (adapterCount() == 0) {
        const QString installer =
            QDir::current().absoluteFilePath(QStringLiteral("install-libpcap.sh"));
        if (QFileInfo(installer).isFile()) {
            shell_.startProgram(installer);
        } else {
            const std::string host =
                settings_ != nullptr
                    ? settings_->readString(settingkeys::kSystem, settingkeys::kDriverHost,
                                            settingkeys::kDefaultVendorHost)
                    : settingkeys::kDefaultVendorHost;
            shell_.openUrl(
                QUrl(QStringLiteral("http://%1/install/default.htm").arg(gbk::decode(host))));
        }
    }
    close();
}

void MainWindow::tmr5Timer() {
    tmr5.stop();
    N51Click();
}

void MainWindow::changeEvent(QEvent* event) {
    // Minimising hides the window in the tray where there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() &&
        QSystemTrayIcon::isSystemTrayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            hide();
            trayIcon->show();
        });
    }
    if (event->type() == QEvent::WindowTitleChange) {
        writeEmptyCaption(*this);
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    writeEmptyCaption(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    for (QTimer* timer : {&tmr1, &tmr2, &tmr3, &tmr4, &tmr5, &tmr6, &tmr7}) {
        timer->stop();
    }
    if (adapterTest_ != nullptr) {
        adapterTest_->end();  // no trial goes on while the program ends
    }
    trayIcon->hide();
    QMainWindow::closeEvent(event);
    emit closed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbl1 && event->type() == QEvent::MouseButtonRelease) {
        lbl1Click();
        return true;
    }
    // Where the popup opens on the right button's press it takes the release, so that click
    // reaches the list as the popup's request instead.
    const bool contextClick =
        event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    if (event->type() == QEvent::MouseButtonRelease || contextClick) {
        for (QTreeView* list : {LV1, lv2}) {
            if (watched == list->viewport()) {
                lv1MouseUp(list);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
