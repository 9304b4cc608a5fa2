#include "SettingsWindow.h"

#include "AdapterChoice.h"
#include "AdapterTest.h"
#include "KeyLogFile.h"
#include "ListCellDelegate.h"
#include "WebView.h"
#include "common/AsciiText.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"
#include "common/gui/ColumnWidths.h"
#include "tolvane/capture/AdapterList.h"
#include "tolvane/capture/FrameText.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/ManagerHandoff.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kStatusColumn = 2;

const char* const kOpenDialogTitle = "Open file";
// Programs here carry no ".exe", and "*.*" would miss every name without a dot.
QString openDialogFilter() {
    return QStringLiteral("可执行文件|%1|所有文件|*")
        .arg(QLatin1String(Dialogs::kExecutablePattern));
}

template <typename Widget>
Widget* named(Widget* widget, const char* objectName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

}  // namespace

SettingsWindow::SettingsWindow(const Parts& parts)
    : QWidget(parts.owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(parts.settings),
      dialogs_(parts.dialogs),
      core_(parts.core),
      pcap_(parts.pcap),
      adapters_(parts.adapters),
      adapterTest_(parts.adapterTest),
      fileTypeMenu_(parts.fileTypeMenu),
      managerHandoff_(parts.managerHandoff) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(386, 299);

    pgc1 = named(new QTabWidget(this), "pgc1");
    pgc1->setDocumentMode(true);
    pgc1->addTab(named(buildGeneralPage(), "ts1"), QStringLiteral("常规设置"));
    pgc1->addTab(named(buildAdapterPage(), "ts2"), QStringLiteral("网络适配器"));
    pgc1->addTab(named(buildDownloadPage(), "ts3"), QStringLiteral("下载软件"));
    pgc1->addTab(named(buildFileTypePage(), "ts4"), QStringLiteral("文件类型"));

    btn1 = named(new QPushButton(QStringLiteral("确定"), this), "btn1");
    connect(btn1, &QPushButton::clicked, this, &SettingsWindow::btn1Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgc1);
    layout->addWidget(btn1, 0, Qt::AlignHCenter);

    followAdapters();
    formCreate();
}

QWidget* SettingsWindow::buildGeneralPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    chk4 = named(new QCheckBox(QStringLiteral("自动开启嗅探"), page), "chk4");
    chk1 = named(new QCheckBox(QStringLiteral("允许列举未定义文件类型"), page), "chk1");
    chk5 = named(new QCheckBox(QStringLiteral("允许列举重复的URL"), page), "chk5");
    lbl1 = named(new QLabel(QStringLiteral("自定义窗口标题"), page), "lbl1");
    edt2 = named(new QLineEdit(page), "edt2");
    for (QWidget* widget : std::initializer_list<QWidget*>{chk4, chk1, chk5, lbl1, edt2}) {
        layout->addWidget(widget);
    }
    layout->addWidget(new QLabel(QStringLiteral("TLS 密钥日志文件"), page));
    edtKeyLog = named(new QLineEdit(page), "edtKeyLog");
    layout->addWidget(edtKeyLog);
    // The page is small: the short text says what to do, its tip says why.
    auto* keyLogHelp =
        new QLabel(QStringLiteral("用“嗅探→打开记录密钥的浏览器”上网（先关掉已开的浏览器），"
                                  "才能列出 HTTPS 地址。此文件只给你读写。"),
                   page);
    const QString keyLogTip = QStringLiteral(
        "浏览器把 HTTPS 连接的密钥写进这个文件（环境变量 SSLKEYLOGFILE）后，Tolvane 才能列出经 "
        "HTTPS 和 HTTP/2 取到的地址。已经打开的浏览器不写密钥，所以要先关掉它，再用“嗅探”菜单"
        "的“打开记录密钥的浏览器”启动。能读这个文件的人就能解开这些连接：它只给你自己读写，"
        "Tolvane 不把密钥显示或复制到别处。留空则用默认的文件。");
    keyLogHelp->setToolTip(keyLogTip);
    edtKeyLog->setToolTip(keyLogTip);
    keyLogHelp->setWordWrap(true);
    layout->addWidget(keyLogHelp);
    layout->addStretch();
    connect(edtKeyLog, &QLineEdit::editingFinished, this, [this] {
        runGuarded(dialogs_, [this] {
            settings_.writeString(settingkeys::kSystem, settingkeys::kKeyLogFile,
                                  fsname::fromQt(edtKeyLog->text().trimmed()));
        });
        emit keyLogFileChanged();
    });

    connect(chk4, &QCheckBox::clicked, this,
            [this](bool on) { writeSetting(settingkeys::kSystem, settingkeys::kAutoRun, on); });
    connect(chk1, &QCheckBox::clicked, this, [this](bool on) {
        publishCatalogue();
        writeSetting(settingkeys::kFileType, settingkeys::undefinedTypes(), on);
    });
    connect(chk5, &QCheckBox::clicked, this,
            [this](bool on) { writeSetting(settingkeys::kSystem, settingkeys::kRepeatUrl, on); });
    // Repeated addresses follow the box's state, whatever set it.
    connect(chk5, &QCheckBox::toggled, this, [this](bool on) { core_.harvest.repeatUrl = on; });
    edt2->installEventFilter(this);
    return page;
}

QWidget* SettingsWindow::buildCaptureSizes(QWidget* page) {
    auto* row = new QWidget(page);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    spnBuffer = named(new QSpinBox(row), "spnBuffer");
    spnBuffer->setRange(1, CaptureRun::kMaxBufferMiB);
    spnBuffer->setToolTip(QStringLiteral(
        "内核为抓包留的缓冲区。流量突然增大时，帧先存在这里，不会丢失；下次开始嗅探时生效。"));
    spnPacketRows = named(new QSpinBox(row), "spnPacketRows");
    spnPacketRows->setRange(1, 100000000);
    spnPacketRows->setSingleStep(10000);
    spnPacketRows->setToolTip(
        QStringLiteral("列举数据包时列表最多保留的行数，超过后最早的行被移出，内存不再增长。"));
    layout->addWidget(new QLabel(QStringLiteral("抓包缓冲(MB)"), row));
    layout->addWidget(spnBuffer);
    layout->addWidget(new QLabel(QStringLiteral("数据包列表行数"), row));
    layout->addWidget(spnPacketRows, 1);
    // Without a settings file the boxes show what the capture uses.
    spnBuffer->setValue(CaptureRun::kDefaultBufferMiB);
    spnPacketRows->setValue(static_cast<int>(CaptureStore::kDefaultPacketRowLimit));
    // The capture follows the boxes, whatever set them; only the user's changes are stored.
    connect(spnBuffer, &QSpinBox::valueChanged, this, [this](int mib) {
        core_.run.setBufferMiB(mib);
        if (filled_) {
            writeSetting(settingkeys::kSystem, settingkeys::kCaptureBufferMb,
                         static_cast<long long>(mib));
        }
    });
    connect(spnPacketRows, &QSpinBox::valueChanged, this, [this](int rows) {
        core_.store.setPacketRowLimit(static_cast<size_t>(rows));
        if (filled_) {
            writeSetting(settingkeys::kSystem, settingkeys::kPacketListRows,
                         static_cast<long long>(rows));
        }
    });
    return row;
}

QWidget* SettingsWindow::buildAdapterPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    lv2 = named(new QTreeWidget(page), "lv2");
    lv2->setHeaderLabels(
        {QStringLiteral("网络适配名称"), QStringLiteral("接口"), QStringLiteral("状态")});
    // The captions show whole in the font in use; the status column takes the rest, which
    // holds its texts ("正在测试" the widest).
    for (const auto& [column, width] : {std::pair{0, 180}, {1, 100}}) {
        lv2->setColumnWidth(
            column, std::max(width, columnWidthForTexts(*lv2, {lv2->headerItem()->text(column)})));
    }
    lv2->setRootIsDecorated(false);
    lv2->setItemDelegate(new ListCellDelegate(true, lv2));
    lv2->setAllColumnsShowFocus(true);
    lv2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv2->viewport()->installEventFilter(this);
    layout->addWidget(lv2);

    auto* siteRow = new QHBoxLayout;
    siteRow->addWidget(new QLabel(QStringLiteral("测试网站："), page));
    edtURL = named(new QLineEdit(page), "edtURL");
    edtURL->installEventFilter(this);
    siteRow->addWidget(edtURL);
    btn6 = named(new QPushButton(QStringLiteral("测试所有网络适配器"), page), "btn6");
    siteRow->addWidget(btn6);
    layout->addLayout(siteRow);
    // The general page is full; what a capture run takes sits with the adapters it runs on.
    layout->addWidget(buildCaptureSizes(page));

    // Only creates traffic for the adapter test; never seen.
    TWBSTWB1 = named(new WebView(page), "TWBSTWB1");
    TWBSTWB1->hide();
    return page;
}

QWidget* SettingsWindow::buildDownloadPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto addChoice = [&](const char* radioName, const char* caption, const char* buttonName,
                         bool customPath) {
        auto* row = new QHBoxLayout;
        auto* radio = named(
            new QRadioButton(QStringLiteral("◆·") + QString::fromUtf8(caption), page), radioName);
        auto* button = named(new QPushButton(QStringLiteral("..."), page), buttonName);
        button->setFixedWidth(30);
        if (customPath) {
            button->setToolTip(QStringLiteral("自定义路径"));
        }
        row->addWidget(radio);
        row->addWidget(button);
        row->addStretch();
        layout->addLayout(row);
        return std::pair{radio, button};
    };
    std::tie(rb1, bsSkinButton1) = addChoice("rb1", "影音传送带", "bsSkinButton1", true);
    std::tie(rb2, bsSkinButton2) = addChoice("rb2", "网际快车", "bsSkinButton2", true);
    std::tie(rb3, bsSkinButton3) = addChoice("rb3", "其它下载软件", "bsSkinButton3", false);
    rb1->setChecked(true);
    layout->addWidget(new QLabel(QStringLiteral("◆·Kestrum"), page));
    edt1 = named(new QLineEdit(page), "edt1");
    edt1->hide();
    layout->addWidget(edt1);
    layout->addStretch();

    for (auto [radio, program] : {std::pair{rb1, 1}, {rb2, 2}, {rb3, 3}}) {
        connect(radio, &QRadioButton::clicked, this, [this, program = program] {
            runGuarded(dialogs_, [&] {
                settings_.writeInteger(settingkeys::kSystem, settingkeys::kDefaultDl, program);
            });
        });
    }
    connect(edt1, &QLineEdit::textChanged, this, [this](const QString& text) {
        runGuarded(dialogs_, [&] {
            settings_.writeString(settingkeys::kSystem, settingkeys::kDownloadPath,
                                  fsname::fromQt(text));
        });
    });
    connect(bsSkinButton1, &QPushButton::clicked, this,
            [this] { chooseManagerFolder(DownloadManager::NetTransport()); });
    connect(bsSkinButton2, &QPushButton::clicked, this,
            [this] { chooseManagerFolder(DownloadManager::FlashGet()); });
    connect(bsSkinButton3, &QPushButton::clicked, this, [this] {
        if (auto path =
                dialogs_.openFile(QString::fromUtf8(kOpenDialogTitle), openDialogFilter())) {
            // The box holds a command line split at blanks: a chosen path with a blank in it
            // is quoted so that it stays one program.
            edt1->setText(path->contains(QLatin1Char(' ')) ? u'"' + *path + u'"' : *path);
        }
    });
    return page;
}

void SettingsWindow::chooseManagerFolder(const DownloadManager& manager) {
    const std::optional<QString> path =
        dialogs_.openFile(QString::fromUtf8(kOpenDialogTitle), openDialogFilter());
    if (!path) {
        return;
    }
    // The folder with its trailing separator, where the hand-off looks for the program.
    const QString folder = QFileInfo(*path).absolutePath() + QLatin1Char('/');
    runGuarded(dialogs_, [&] { managerHandoff_.rememberFolder(manager, fsname::fromQt(folder)); });
}

QWidget* SettingsWindow::buildFileTypePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    TVV1 = named(new QTreeWidget(page), "TVV1");
    TVV1->setHeaderHidden(true);
    TVV1->setToolTip(QStringLiteral("在相应的项目上点右键，即可[增加]/[删除]操作。"));
    TVV1->setContextMenuPolicy(Qt::CustomContextMenu);
    TVV1->viewport()->setMouseTracking(true);
    TVV1->viewport()->installEventFilter(this);
    fillCatalogueTree(Catalogue::builtIn());
    layout->addWidget(TVV1);
    chk11 = named(new QCheckBox(page), "chk11");
    chk11->hide();

    // Every change of the tree classifies at once; the file waits for "确定".
    connect(TVV1, &QTreeWidget::itemChanged, this, [this] {
        if (!fillingTree_) {
            publishCatalogue();
        }
    });
    connect(TVV1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { fileTypeMenu_.popup(TVV1->viewport()->mapToGlobal(at)); });
    connect(fileTypeMenu_.findChild<QAction*>(QStringLiteral("MenuItem1")), &QAction::triggered,
            this, &SettingsWindow::N1Click);
    connect(fileTypeMenu_.findChild<QAction*>(QStringLiteral("MenuItem2")), &QAction::triggered,
            this, &SettingsWindow::N2Click);
    return page;
}

void SettingsWindow::fillCatalogueTree(const Catalogue& catalogue) {
    fillingTree_ = true;
    TVV1->clear();
    for (const Catalogue::Category& category : catalogue.categories) {
        auto* node = new QTreeWidgetItem(TVV1, {gbk::decode(category.name)});
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(0, category.ticked ? Qt::Checked : Qt::Unchecked);
        for (const Catalogue::Extension& extension : category.extensions) {
            auto* child = new QTreeWidgetItem(node, {gbk::decode(extension.text)});
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            child->setCheckState(0, extension.ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    fillingTree_ = false;
}

Catalogue SettingsWindow::catalogueFromTree() const {
    Catalogue catalogue;
    catalogue.undefinedAllowed = chk1->isChecked();
    for (int c = 0; c < TVV1->topLevelItemCount(); ++c) {
        const QTreeWidgetItem* node = TVV1->topLevelItem(c);
        Catalogue::Category category{
            gbk::encode(node->text(0)), node->checkState(0) == Qt::Checked, {}};
        for (int e = 0; e < node->childCount(); ++e) {
            const QTreeWidgetItem* child = node->child(e);
            category.extensions.push_back(
                {gbk::encode(child->text(0)), child->checkState(0) == Qt::Checked});
        }
        catalogue.categories.push_back(std::move(category));
    }
    return catalogue;
}

void SettingsWindow::publishCatalogue() {
    core_.catalogue.set(catalogueFromTree());
}

QTreeWidgetItem* SettingsWindow::FindChild(const QString& text) const {
    const std::optional<Catalogue::Node> node =
        catalogueFromTree().FindChild(gbk::asciiLower(gbk::encode(text)));
    if (!node) {
        return nullptr;
    }
    QTreeWidgetItem* category = TVV1->topLevelItem(static_cast<int>(node->category));
    return node->extension ? category->child(static_cast<int>(*node->extension)) : category;
}

bool SettingsWindow::isBrotherAllChecked(const QTreeWidgetItem* node) {
    const QTreeWidgetItem* category = node != nullptr ? node->parent() : nullptr;
    if (category == nullptr) {
        return false;
    }
    for (int e = 0; e < category->childCount(); ++e) {
        if (category->child(e)->checkState(0) == Qt::Checked) {
            return true;
        }
    }
    return false;
}

void SettingsWindow::SetAllChild(QTreeWidgetItem* node, bool ticked) {
    for (int e = 0; e < node->childCount(); ++e) {
        node->child(e)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void SettingsWindow::TVV1MouseMove(const QPoint& position) {
    if (const QTreeWidgetItem* node = TVV1->itemAt(position)) {
        chk11->setChecked(node->checkState(0) == Qt::Checked);
    }
}

void SettingsWindow::TVV1MouseDown(const QPoint& position) {
    QTreeWidgetItem* node = TVV1->itemAt(position);
    if (node == nullptr) {
        return;
    }
    if (QTreeWidgetItem* category = node->parent()) {
        category->setCheckState(0, isBrotherAllChecked(node) ? Qt::Checked : Qt::Unchecked);
    } else if ((node->checkState(0) == Qt::Checked) != chk11->isChecked()) {
        // The click toggled the category: its extensions follow.
        SetAllChild(node, node->checkState(0) == Qt::Checked);
    }
}

void SettingsWindow::N1Click() {
    QTreeWidgetItem* category = TVV1->currentItem();
    if (category == nullptr) {
        return;
    }
    if (category->parent() != nullptr) {
        category = category->parent();
        TVV1->setCurrentItem(category);
    }
    Dialogs& dialogs = dialogs_;
    const QString initial = QStringLiteral(".");
    const QString prompt =
        QStringLiteral("添加新文件类型，输入文件扩展名，如\".jpg\"\r\n添加到 <") +
        category->text(0) + QStringLiteral("> 大类中");
    std::string answer = trimBlanks(
        gbk::encode(dialogs.inputText(QStringLiteral("输入"), prompt, initial).value_or(initial)));
    if (answer.empty() || answer.front() != '.') {
        answer.insert(answer.begin(), '.');
    }
    if (answer.size() < 2) {
        dialogs.message(Dialogs::Kind::Warning, QStringLiteral("输入有误！添加失败"),
                        Dialogs::Buttons::Ok);
        return;
    }
    if (QTreeWidgetItem* existing = FindChild(gbk::decode(answer))) {
        TVV1->setCurrentItem(existing);
        (existing->parent() != nullptr ? existing->parent() : existing)->setExpanded(true);
        dialogs.message(Dialogs::Kind::Warning, QStringLiteral("此文件类型已经存在！添加失败"),
                        Dialogs::Buttons::Ok);
        return;
    }
    // One more extension must still read back at the next start; a longer value would lose
    // its last extensions there, and the next "确定" would store the cut list.
    Catalogue::Category grown =
        catalogueFromTree().categories.at(static_cast<size_t>(TVV1->indexOfTopLevelItem(category)));
    grown.extensions.push_back({answer, false});
    if (!Catalogue::readsBackWhole(grown)) {
        dialogs.message(Dialogs::Kind::Warning,
                        QStringLiteral("<%1> 大类的文件类型已经写满（设置文件中每个大类最多保存 "
                                       "%2 个字符）！添加失败\r\n请先删除不用的文件类型。")
                            .arg(category->text(0))
                            .arg(ProfileFile::kMaxValueLength),
                        Dialogs::Buttons::Ok);
        return;
    }
    auto* node = new QTreeWidgetItem({gbk::decode(answer)});
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
    category->addChild(node);
    publishCatalogue();
    dialogs.message(Dialogs::Kind::Information, QStringLiteral("添加成功"), Dialogs::Buttons::Ok);
    category->setExpanded(true);
}

void SettingsWindow::N2Click() {
    QTreeWidgetItem* node = TVV1->currentItem();
    if (node != nullptr && node->parent() != nullptr) {
        delete node;
        publishCatalogue();
    }
}

void SettingsWindow::formCreate() {
    using namespace settingkeys;
    ProfileFile& settings = settings_;
    {
        // Filling the box is not a change by the user: nothing is written back.
        const QSignalBlocker blocker(edt1);
        edt1->setText(fsname::toQt(settings.readString(kSystem, kDownloadPath, "")));
    }
    chk1->setChecked(settings.readBool(kFileType, undefinedTypes(), true));
    chk4->setChecked(settings.readBool(kSystem, kAutoRun, true));
    chk5->setChecked(settings.readBool(kSystem, kRepeatUrl, false));
    edt2->setText(gbk::decode(settings.readString(kSystem, kTitle, "Tolvane")));
    edtKeyLog->setText(fsname::toQt(settings.readString(kSystem, kKeyLogFile, "")));
    edtKeyLog->setPlaceholderText(keylogfile::defaultPath(userruntime::Bases::ofSession()));
    switch (settings.readInteger(kSystem, kDefaultDl, 1)) {
        case 2:
            rb2->setChecked(true);
            break;
        case 3:
            rb3->setChecked(true);
            break;
        default:
            break;
    }
    edtURL->setText(gbk::decode(settings.readString(kSystem, kTestSite, kDefaultTestSite)));
    spnBuffer->setValue(static_cast<int>(std::clamp<long long>(
        settings.readInteger(kSystem, kCaptureBufferMb, CaptureRun::kDefaultBufferMiB),
        spnBuffer->minimum(), spnBuffer->maximum())));
    spnPacketRows->setValue(static_cast<int>(std::clamp<long long>(
        settings.readInteger(kSystem, kPacketListRows, CaptureStore::kDefaultPacketRowLimit),
        spnPacketRows->minimum(), spnPacketRows->maximum())));
    filled_ = true;
    fillCatalogueTree(Catalogue::load(settings));
    publishCatalogue();
    listAdapters();
}

void SettingsWindow::listAdapters() {
    switch (adapters_.list(pcap_)) {
        case AdapterChoice::Listing::LibraryMissing:
            dialogs_.message(
                Dialogs::Kind::Error,
                QStringLiteral("未找到任何适配器！软件不能使用。\r\n\r\n请根据软件提示安装WINPCAP"),
                Dialogs::Buttons::Ok);
            adapters_.wantDriverOffer();
            return;
        case AdapterChoice::Listing::SelectedMissing:
            dialogs_.message(
                Dialogs::Kind::Information,
                QStringLiteral(
                    "首次运行程序，或者网络适配器配置错误，程序将会测试所有网络适配器！"),
                Dialogs::Buttons::Ok);
            adapters_.wantTest();
            return;
        case AdapterChoice::Listing::SelectedFound:
            return;
    }
}

// The table follows the adapter choice: its rows when listed, the check of the selected
// adapter, each adapter's test result; btn6 shows whether a test runs.
void SettingsWindow::followAdapters() {
    connect(&adapters_, &AdapterChoice::listed, this, [this] {
        for (const Adapter& adapter : adapters_.adapters()) {
            auto* row = new QTreeWidgetItem(
                lv2, {gbk::decode(adapter.description), gbk::decode(adapter.name), QString()});
            // The check boxes act as one radio group that only lv2MouseDown changes.
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
            row->setCheckState(
                0, adapter.name == adapters_.SelectedAdapter() ? Qt::Checked : Qt::Unchecked);
        }
    });
    connect(&adapters_, &AdapterChoice::selected, this, &SettingsWindow::checkOnlyAdapterRow);
    connect(
        &adapters_, &AdapterChoice::statusChanged, this,
        [this](int index, AdapterChoice::Status status) {
            static const QString captions[] = {QString(), QStringLiteral("正在测试"),
                                               QStringLiteral("可用"), QStringLiteral("不可用")};
            lv2->topLevelItem(index)->setText(kStatusColumn, captions[static_cast<int>(status)]);
        });
    connect(&adapterTest_, &AdapterTest::runningChanged, this, [this](bool running) {
        btn6->setText(running ? QStringLiteral("取消") : QStringLiteral("测试所有网络适配器"));
    });
    connect(&adapterTest_, &AdapterTest::browse, this,
            [this](const std::string& address) { TWBSTWB1->navigate(gbk::decode(address)); });
    connect(btn6, &QPushButton::clicked, this, &SettingsWindow::btn6Click);
}

void SettingsWindow::showPage(int index) {
    pgc1->setCurrentIndex(index);
    show();
    raise();
    activateWindow();
}

void SettingsWindow::openAdapterTest() {
    showPage(1);
    btn6Click();
}

void SettingsWindow::btn6Click() {
    adapterTest_.btn6Click(gbk::encode(edtURL->text()));
}

void SettingsWindow::checkOnlyAdapterRow(int row) {
    for (int i = 0; i < lv2->topLevelItemCount(); ++i) {
        lv2->topLevelItem(i)->setCheckState(0, i == row ? Qt::Checked : Qt::Unchecked);
    }
}

void SettingsWindow::lv2MouseDown(const QPoint& position) {
    QTreeWidgetItem* row = lv2->itemAt(position);
    if (row == nullptr) {
        return;
    }
    const int index = lv2->indexOfTopLevelItem(row);
    if (adapters_.adapters().at(static_cast<size_t>(index)).name == adapters_.SelectedAdapter()) {
        row->setCheckState(0, Qt::Checked);
        return;
    }
    runGuarded(dialogs_, [&] { adapters_.select(index); });
    checkOnlyAdapterRow(index);
}

void SettingsWindow::edt2Exit() {
    runGuarded(dialogs_, [this] {
        settings_.writeString(settingkeys::kSystem, settingkeys::kTitle, gbk::encode(edt2->text()));
        emit titleChanged(edt2->text());
    });
}

void SettingsWindow::writeSetting(const std::string& section, const std::string& key, bool value) {
    runGuarded(dialogs_, [&] { settings_.writeBool(section, key, value); });
}

void SettingsWindow::writeSetting(const std::string& section, const std::string& key,
                                  long long value) {
    runGuarded(dialogs_, [&] { settings_.writeInteger(section, key, value); });
}

void SettingsWindow::btn1Click() {
    runGuarded(dialogs_, [this] {
        catalogueFromTree().save(settings_);
        close();
    });
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Closing leaves the box the focus was in.
    if (QWidget* box = focusWidget(); box == edt2 || box == edtURL) {
        edt2Exit();
    }
    adapterTest_.end();
    TWBSTWB1->navigate(QStringLiteral("about:blank"));
    QWidget::closeEvent(event);
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == edt2 || watched == edtURL)) {
        // Leaving the box means the focus moved on inside this window; a switch to another
        // window, or a context menu of the box, leaves the box where it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            edt2Exit();
        }
    } else if (event->type() == QEvent::MouseButtonPress && lv2 != nullptr &&
               watched == lv2->viewport()) {
        lv2MouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseMove && TVV1 != nullptr &&
               watched == TVV1->viewport()) {
        TVV1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonRelease && TVV1 != nullptr &&
               watched == TVV1->viewport()) {
        // The tree toggles a check box when the button comes up; the rules run after it.
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        QTimer::singleShot(0, this, [this, position] { TVV1MouseDown(position); });
    }
    return QWidget::eventFilter(watched, event);
}
