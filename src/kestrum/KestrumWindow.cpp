#include "KestrumWindow.h"

#include "DownloadWorker.h"
#include "HandoffServer.h"
#include "NewTaskDialog.h"
#include "RequestPrep.h"
#include "TaskFile.h"
#include "common/AsciiText.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "common/ProgramFolder.h"
#include "common/RunGuarded.h"
#include "common/Shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

// The worker's way back to the window: the window may be gone by the time a worker reports.
struct WindowLink {
    std::mutex mutex;
    KestrumWindow* window = nullptr;
};

namespace {

enum Column { kName = 0, kSize = 1, kDone = 2, kPercent = 3, kSpeed = 4, kUrl = 5 };
constexpr int kStateRole = Qt::UserRole + 1;
const QString kDownpathFile = QStringLiteral("downpath.ini");
const std::string kDefaultShutdownCommand = "systemctl poweroff";

QIcon stateIcon(QStyle* style, int state) {
    switch (state) {
        case kDownloading:
            return style->standardIcon(QStyle::SP_MediaPlay);
        case kPaused:
            return style->standardIcon(QStyle::SP_MediaPause);
        case kFinished:
            return style->standardIcon(QStyle::SP_DialogApplyButton);
        case kFailed:
            return style->standardIcon(QStyle::SP_DialogCancelButton);
        default:
            return {};
    }
}

std::string pathOf(const QTreeWidgetItem* item) {
    return item->data(kName, Qt::UserRole).toByteArray().toStdString();
}

QString folderOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    return gbk::decode(separator == std::string::npos ? std::string()
                                                      : path.substr(0, separator + 1));
}

}  // namespace

// Hands a worker's changes to the window's thread: state and log changes in order, the done
// and percentage cells as their latest values, at most one refresh pending at a time, so a
// download at loopback speed does not flood the window.
class RowReporter : public TaskReporter, public std::enable_shared_from_this<RowReporter> {
  public:
    RowReporter(std::shared_ptr<WindowLink> link, std::string path)
        : link_(std::move(link)), path_(std::move(path)) {}

    void setLog(const std::string& text) override {
        post([text](KestrumWindow&, TaskRecord& task, int) { task.Log = text; });
    }
    void appendLog(const std::string& text) override {
        post([text](KestrumWindow&, TaskRecord& task, int) { task.Log += text; });
    }
    void setSize(const std::string& text) override {
        post([text](KestrumWindow& window, TaskRecord&, int row) {
            window.lv1->topLevelItem(row)->setText(kSize, gbk::decode(text));
        });
    }
    void setState(int state) override {
        refresh();
        post([state](KestrumWindow& window, TaskRecord&, int row) { window.setState(row, state); });
    }
    void showMessage(const std::string& text) override {
        post([text](KestrumWindow& window, TaskRecord&, int) {
            window.dialogs_.message(Dialogs::Kind::Information, gbk::decode(text),
                                    Dialogs::Buttons::Ok, QStringLiteral("信息"));
        });
    }
    void setDone(uint64_t done) override {
        std::lock_guard lock(cellsMutex_);
        done_ = done;
        scheduleRefresh();
    }
    void setPercent(const std::string& text) override {
        std::lock_guard lock(cellsMutex_);
        percent_ = text;
        scheduleRefresh();
    }

  private:
    template <typename Change>
    void post(Change change) {
        std::lock_guard lock(link_->mutex);
        if (link_->window == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            link_->window,
            [link = link_, path = path_, change] {
                KestrumWindow* window = link->window;
                const int row = window != nullptr ? window->FindLV(path) : -1;
                if (row >= 0) {
                    change(*window, *window->record(row), row);
                }
            },
            Qt::QueuedConnection);
    }
    // At most ten refreshes a second; a state change always shows the latest values.
    void scheduleRefresh() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRefresh_ < kRefreshEvery || refreshPending_.exchange(true)) {
            return;
        }
        lastRefresh_ = now;
        refresh();
    }
    void refresh() {
        post([self = shared_from_this()](KestrumWindow& window, TaskRecord&, int row) {
            self->refreshPending_ = false;
            std::lock_guard lock(self->cellsMutex_);
            QTreeWidgetItem* item = window.lv1->topLevelItem(row);
            item->setText(kDone, QString::number(self->done_));
            if (!self->percent_.empty()) {
                item->setText(kPercent, QString::fromStdString(self->percent_));
            }
        });
    }

    std::shared_ptr<WindowLink> link_;
    std::string path_;
    std::mutex cellsMutex_;
    uint64_t done_ = 0;
    std::string percent_;
    std::atomic<bool> refreshPending_{false};
    static constexpr std::chrono::milliseconds kRefreshEvery{100};
    std::chrono::steady_clock::time_point lastRefresh_;  // the worker's thread only
};

KestrumWindow::KestrumWindow(const QString& programFolder, Dialogs& dialogs, Shell& shell)
    : programFolder_(programFolder),
      dialogs_(dialogs),
      shell_(shell),
      link_(std::make_shared<WindowLink>()) {
    link_->window = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kestrum"));
    resize(588, 458);

    // The trigger first: a direct child of the window, under everything, never seen.
    btn7 = new QPushButton(QString::fromLatin1(handofflink::kTriggerLine), this);
    btn7->setObjectName(QStringLiteral("btn7"));
    btn7->setGeometry(0, 0, 33, 25);
    btn7->setFocusPolicy(Qt::NoFocus);
    btn7->lower();
    connect(btn7, &QPushButton::clicked, this, &KestrumWindow::btn3Click);

    buildToolBar();

    // A menu of its own, never shown, carries F4 for the new-task command.
    auto* N1 = menuBar()->addMenu(QStringLiteral("文件"));
    N1->setObjectName(QStringLiteral("N1"));
    QAction* N2 = N1->addAction(QStringLiteral("新建任务"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setShortcut(Qt::Key_F4);
    addAction(N2);
    connect(N2, &QAction::triggered, this, &KestrumWindow::btn3Click);
    menuBar()->hide();

    auto* pnl1 = new QSplitter(Qt::Vertical, this);
    pnl1->setObjectName(QStringLiteral("spl1"));
    pnl1->setHandleWidth(3);
    pnl1->setOpaqueResize(false);
    lv1 = new QTreeWidget(pnl1);
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("大小"),
                          QStringLiteral("完成数"), QStringLiteral("百分比"),
                          QStringLiteral("速度"), QStringLiteral("URL")});
    for (auto [column, width] : {std::pair{0, 80}, {1, 80}, {2, 80}, {3, 60}, {4, 60}, {5, 160}}) {
        lv1->setColumnWidth(column, width);
    }
    lv1->setRootIsDecorated(false);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setAllColumnsShowFocus(true);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1->viewport()->installEventFilter(this);
    connect(lv1, &QTreeWidget::itemDoubleClicked, this, &KestrumWindow::lv1DblClick);
    mmo1 = new QPlainTextEdit(pnl1);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setMinimumHeight(114);
    pnl1->setStretchFactor(0, 1);
    setCentralWidget(pnl1);

    lbl1 = new QLabel(this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->hide();

    tmr1.setObjectName(QStringLiteral("tmr1"));
    tmr1.setInterval(2000);
    connect(&tmr1, &QTimer::timeout, this, &KestrumWindow::tmr1Timer);
}

KestrumWindow::~KestrumWindow() {
    std::lock_guard lock(link_->mutex);
    link_->window = nullptr;
    for (auto& [path, task] : records_) {
        task->shared->removed = true;  // running workers end at their next block
    }
}

void KestrumWindow::buildToolBar() {
    auto* tlb1 = addToolBar(QStringLiteral("tlb1"));
    tlb1->setObjectName(QStringLiteral("tlb1"));
    tlb1->setMovable(false);
    auto add = [&](const char* name, const char* tip, QStyle::StandardPixmap picture,
                   void (KestrumWindow::*command)()) {
        auto* button = new QToolButton(tlb1);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QString::fromUtf8(tip));
        button->setIcon(style()->standardIcon(picture));
        button->setAutoRaise(true);
        tlb1->addWidget(button);
        connect(button, &QToolButton::clicked, this, command);
        return button;
    };
    add("btn3", "新建任务", QStyle::SP_FileIcon, &KestrumWindow::btn3Click);
    tlb1->addSeparator();
    add("btn5", "开始下载", QStyle::SP_MediaPlay, &KestrumWindow::btn5Click);
    add("btn6", "暂停下载", QStyle::SP_MediaPause, &KestrumWindow::btn6Click);
    tlb1->addSeparator();
    QToolButton* btn4 =
        add("btn4", "删除任务", QStyle::SP_DialogCancelButton, &KestrumWindow::btn4Click);
    auto* pm1 = new QMenu(btn4);
    pm1->setObjectName(QStringLiteral("pm1"));
    QAction* dfsdf1 = pm1->addAction(QStringLiteral("删除任务和相关文件"));
    dfsdf1->setObjectName(QStringLiteral("dfsdf1"));
    dfsdf1->setShortcut(Qt::Key_F4);
    dfsdf1->setShortcutContext(Qt::WidgetShortcut);  // shown only; F4 belongs to the new task
    connect(dfsdf1, &QAction::triggered, this, &KestrumWindow::dfsdf1Click);
    btn4->setMenu(pm1);
    btn4->setPopupMode(QToolButton::MenuButtonPopup);
    add("btn1", "属性", QStyle::SP_FileDialogInfoView, &KestrumWindow::btn1Click);
    add("btn2", "文件夹", QStyle::SP_DirOpenIcon, &KestrumWindow::btn2Click);
    tlb1->addSeparator();
    btn11 = add("btn11", "自动关机:所有任务完成后，自动关机！", QStyle::SP_BrowserStop,
                &KestrumWindow::btn11Click);
    btn11->setCheckable(true);
    auto* btn10 = new QToolButton(tlb1);
    btn10->setObjectName(QStringLiteral("btn10"));
    btn10->setToolTip(QStringLiteral("退出"));
    btn10->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btn10->setAutoRaise(true);
    tlb1->addWidget(btn10);
    connect(btn10, &QToolButton::clicked, this, &QWidget::close);
}

QString KestrumWindow::downpathFile() const {
    const QString found = programfolder::findFile(programFolder_, kDownpathFile);
    return found.isEmpty() ? QDir(programFolder_).filePath(kDownpathFile) : found;
}

void KestrumWindow::FormCreate() {
    const QString settingsPath = downpathFile();
    if (!QFileInfo::exists(settingsPath)) {
        QFile(settingsPath).open(QIODevice::WriteOnly);  // created empty
    }
    const ProfileFile settings(QFile::encodeName(settingsPath).toStdString());
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty()) {
        downloads = QDir::homePath();
    }
    setCurrentFolder(gbk::decode(
        settings.readString("downpath", "path", gbk::encode(downloads + QLatin1Char('/')))));

    // The system kind: "NT" when the shutdown command can be found, else unknown.
    const std::string command =
        settings.readString("system", "shutdownCommand", kDefaultShutdownCommand);
    const QString program =
        gbk::decode(command).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QFileInfo absolute(program);
    const bool found = absolute.isAbsolute() ? absolute.isExecutable()
                                             : !QStandardPaths::findExecutable(program).isEmpty();
    SystemKind = found ? "NT" : "";

    loadTasks();
}

bool KestrumWindow::listenForHandoff(const QString& socketPath) {
    handoff_ = new HandoffServer(socketPath, this);
    connect(handoff_, &HandoffServer::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
        btn7->click();
    });
    return handoff_->listen();
}

int KestrumWindow::FindLV(const std::string& path) const {
    for (int row = 0; row < lv1->topLevelItemCount(); ++row) {
        if (pathOf(lv1->topLevelItem(row)) == path) {
            return row;
        }
    }
    return -1;
}

int KestrumWindow::findLVSelect() const {
    for (int row = 0; row < lv1->topLevelItemCount(); ++row) {
        if (lv1->topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

TaskRecord* KestrumWindow::record(int row) {
    auto it = records_.find(pathOf(lv1->topLevelItem(row)));
    return it != records_.end() ? it->second.get() : nullptr;
}

int KestrumWindow::state(int row) const {
    return lv1->topLevelItem(row)->data(kName, kStateRole).toInt();
}

QString KestrumWindow::cell(int row, int column) const {
    return lv1->topLevelItem(row)->text(column);
}

void KestrumWindow::selectRow(int row) {
    lv1->clearSelection();
    lv1->topLevelItem(row)->setSelected(true);
    lv1->setCurrentItem(lv1->topLevelItem(row));
}

void KestrumWindow::setState(int row, int state) {
    QTreeWidgetItem* item = lv1->topLevelItem(row);
    item->setData(kName, kStateRole, state);
    item->setIcon(kName, stateIcon(style(), state));
    if (TaskRecord* task = record(row)) {
        task->shared->state = state;
        if (state == kDownloading) {
            startSpeedTimer(task->SavePath, task->shared);
        } else {
            speedTimers_.erase(task->SavePath);  // the speed cell keeps its last value
        }
    }
}

int KestrumWindow::addTask(std::unique_ptr<TaskRecord> task, const QString& urlCell) {
    auto* item = new QTreeWidgetItem(lv1);
    item->setText(kName, gbk::decode(taskfile::fileNamePart(task->SavePath)));
    item->setText(kUrl, urlCell);
    item->setData(kName, Qt::UserRole, QByteArray::fromStdString(task->SavePath));
    const std::string path = task->SavePath;
    records_[path] = std::move(task);
    const int row = lv1->indexOfTopLevelItem(item);
    setState(row, kNew);
    return row;
}

void KestrumWindow::DownFile(const std::string& path, const std::string& host,
                             const std::string& request, uint16_t port) {
    const int row = FindLV(path);
    if (row < 0) {
        return;
    }
    std::shared_ptr<TaskShared> shared = record(row)->shared;
    shared->received = 0;
    auto reporter = std::make_shared<RowReporter>(link_, path);
    std::thread([host, port, request, path, shared, reporter] {
        DownloadWorker(host, port, request, path, shared, *reporter).Execute();
    }).detach();
}

void KestrumWindow::startSpeedTimer(const std::string& path,
                                    const std::shared_ptr<TaskShared>& shared) {
    // The speed: the average since the body started, refreshed once a second.
    auto timer = std::make_unique<QTimer>();
    auto ticks = std::make_shared<uint32_t>(0);
    connect(timer.get(), &QTimer::timeout, this, [this, path, shared, ticks] {
        const int current = FindLV(path);
        if (current >= 0) {
            const std::string speed = DownloadWorker::speedText(shared->received, ++*ticks);
            lv1->topLevelItem(current)->setText(kSpeed, QString::fromStdString(speed));
        }
    });
    timer->start(1000);
    speedTimers_[path] = std::move(timer);
}

QString KestrumWindow::currentFolder() const {
    return lbl1->text();
}

void KestrumWindow::setCurrentFolder(const QString& folder) {
    lbl1->setText(folder);
}

bool KestrumWindow::anyDownloading() const {
    for (int row = 0; row < lv1->topLevelItemCount(); ++row) {
        if (state(row) == kDownloading) {
            return true;
        }
    }
    return false;
}

void KestrumWindow::openNewTaskDialog(bool properties) {
    if (dialogOpen_) {
        return;  // one dialog at a time: a trigger meanwhile only brings the window up
    }
    dialogOpen_ = true;
    propertiesMode_ = properties;
    NewTaskDialog dialog(*this, dialogs_);
    emit dialogOpened(&dialog);
    dialog.exec();
    propertiesMode_ = false;
    dialogOpen_ = false;
}

void KestrumWindow::btn3Click() {
    openNewTaskDialog(false);
}

void KestrumWindow::btn1Click() {
    if (findLVSelect() >= 0) {
        openNewTaskDialog(true);
    }
}

void KestrumWindow::btn5Click() {
    const int row = findLVSelect();
    if (row < 0 || state(row) == kDownloading) {
        return;
    }
    TaskRecord* task = record(row);
    uint64_t offset = 0;
    if (state(row) == kFinished) {
        if (dialogs_.message(
                Dialogs::Kind::Warning,
                QStringLiteral("文件已经下载完毕，是否需要重新下载？重新下载将会删除当前文件."),
                Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes) {
            return;
        }
        QFile::remove(gbk::decode(task->SavePath));
    } else {
        offset = cell(row, kDone).trimmed().toULongLong();
    }
    DownFile(task->SavePath, task->Host, requestprep::fiters(task->Request, offset), task->Port);
}

void KestrumWindow::btn6Click() {
    const int row = findLVSelect();
    if (row >= 0 && state(row) == kDownloading) {
        setState(row, kPaused);
    }
}

void KestrumWindow::deleteTask(bool withFile) {
    const int row = findLVSelect();
    if (row < 0) {
        return;
    }
    if (state(row) == kDownloading) {
        dialogs_.message(Dialogs::Kind::Information,
                         QStringLiteral("任务正在运行中，不能删除！要删除请先停止任务"),
                         Dialogs::Buttons::Ok);
        return;
    }
    const std::string path = pathOf(lv1->topLevelItem(row));
    if (withFile) {
        QFile::remove(gbk::decode(path));
    }
    records_[path]->shared->removed = true;
    speedTimers_.erase(path);
    delete lv1->takeTopLevelItem(row);
    records_.erase(path);
}

void KestrumWindow::btn4Click() {
    deleteTask(false);
}

void KestrumWindow::dfsdf1Click() {
    deleteTask(true);
}

void KestrumWindow::btn2Click() {
    const int row = findLVSelect();
    if (row >= 0) {
        shell_.openUrl(QUrl::fromLocalFile(folderOf(record(row)->SavePath)));
    }
}

void KestrumWindow::lv1DblClick() {
    const int row = findLVSelect();
    if (row >= 0 && QFileInfo::exists(gbk::decode(record(row)->SavePath))) {
        shell_.openUrl(QUrl::fromLocalFile(gbk::decode(record(row)->SavePath)));
    }
}

void KestrumWindow::lv1MouseDown(int row) {
    const TaskRecord* task = record(row);
    mmo1->clear();
    mmo1->appendPlainText(QStringLiteral("◆·文件名： ") + gbk::decode(task->SavePath));
    mmo1->appendPlainText(QStringLiteral("◆·网站： ") + gbk::decode(task->Host));
    mmo1->appendPlainText(QStringLiteral("◆·端口： ") + QString::number(task->Port));
    mmo1->appendPlainText(QStringLiteral("◆·下载日志："));
    mmo1->appendPlainText(gbk::decode(task->Request + "\r\n\r\n" + task->Log));
}

void KestrumWindow::btn11Click() {
    if (SystemKind.empty()) {
        dialogs_.message(Dialogs::Kind::Information, QStringLiteral("未知系统类型，不能自动关机！"),
                         Dialogs::Buttons::Ok);
        return;
    }
    if (lv1->topLevelItemCount() == 0) {
        return;
    }
    if (!anyDownloading()) {
        btn11->setChecked(false);
        dialogs_.message(Dialogs::Kind::Information, QStringLiteral("没有下载文件！"),
                         Dialogs::Buttons::Ok);
        return;
    }
    if (btn11->isChecked()) {
        tmr1.start();
    } else {
        tmr1.stop();
    }
}

void KestrumWindow::tmr1Timer() {
    if (anyDownloading()) {
        return;
    }
    // Every two seconds until the system goes down.
    const ProfileFile settings(QFile::encodeName(downpathFile()).toStdString());
    const QStringList command =
        gbk::decode(settings.readString("system", "shutdownCommand", kDefaultShutdownCommand))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!command.isEmpty()) {
        shell_.startProgram(command.first(), command.mid(1));
    }
}

void KestrumWindow::loadTasks() {
    QFile file(QDir(programFolder_).filePath(QStringLiteral("data")));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    for (const taskfile::StoredTask& stored : taskfile::read(bytes.toStdString())) {
        const QFileInfo onDisk(gbk::decode(stored.path));
        const taskfile::RebuiltRow cells =
            taskfile::rebuild(stored, onDisk.exists() ? static_cast<uint64_t>(onDisk.size()) : 0);
        auto task = std::make_unique<TaskRecord>();
        task->Host = stored.host;
        task->Port = stored.port;
        task->SavePath = stored.path;
        task->Request = stored.request;
        const int row = addTask(std::move(task), gbk::decode(cells.url));
        QTreeWidgetItem* item = lv1->topLevelItem(row);
        item->setText(kSize, gbk::decode(cells.size));
        item->setText(kDone, QString::fromStdString(cells.done));
        item->setText(kPercent, QString::fromStdString(cells.percent));
        setState(row, cells.state);
    }
}

void KestrumWindow::saveTasks() {
    std::vector<taskfile::StoredTask> tasks;
    for (int row = 0; row < lv1->topLevelItemCount(); ++row) {
        const TaskRecord* task = record(row);
        tasks.push_back({task->SavePath, taskfile::storedSize(gbk::encode(cell(row, kSize))),
                         task->Host, task->Port, task->Request});
    }
    // Written aside and put in place whole: a crash leaves the old list or the new one.
    QSaveFile file(QDir(programFolder_).filePath(QStringLiteral("data")));
    const std::string text = taskfile::write(tasks);
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.write(text.data(), static_cast<qint64>(text.size())) ==
                           static_cast<qint64>(text.size()) &&
                       file.commit();
    if (!saved) {
        dialogs_.errorBox(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(file.fileName(), file.errorString()));
    }
    runGuarded(dialogs_, [this] {
        ProfileFile(QFile::encodeName(downpathFile()).toStdString())
            .writeString("downpath", "path", gbk::encode(currentFolder()));
    });
}

void KestrumWindow::closeEvent(QCloseEvent* event) {
    if (anyDownloading() &&
        dialogs_.message(Dialogs::Kind::Warning, QStringLiteral("有文件在下载，是否要强行关闭？"),
                         Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes) {
        event->ignore();
        return;
    }
    saveTasks();
    QMainWindow::closeEvent(event);
}

bool KestrumWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lv1->viewport() && event->type() == QEvent::MouseButtonPress) {
        if (QTreeWidgetItem* item =
                lv1->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            lv1MouseDown(lv1->indexOfTopLevelItem(item));
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
