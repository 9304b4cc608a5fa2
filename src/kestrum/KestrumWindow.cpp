#include "KestrumWindow.h"

#include "DownloadWorker.h"
#include "HandoffServer.h"
#include "NewTaskDialog.h"
#include "RequestPrep.h"
#include "RowReporter.h"
#include "ShutdownCommand.h"
#include "TaskFile.h"
#include "TaskListModel.h"
#include "TaskListView.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "common/ProfileFile.h"
#include "common/ProgramFolder.h"
#include "common/RunGuarded.h"
#include "common/SettingKeys.h"
#include "common/Shell.h"
#include "common/gui/ColumnWidths.h"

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
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <mutex>
#include <thread>

namespace {

using Column = TaskListModel::Column;
namespace downpath = settingkeys::downpath;
constexpr int kDetailsHeight = 114;

// The size of the file at a GBK path; nothing when there is no file.
std::optional<uint64_t> fileSize(const std::string& path) {
    const QFileInfo file(fsname::toQt(path));
    return file.isFile() ? std::optional<uint64_t>(static_cast<uint64_t>(file.size()))
                         : std::nullopt;
}

}  // namespace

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

    spl1 = new QSplitter(Qt::Vertical, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->setHandleWidth(3);
    spl1->setOpaqueResize(false);
    model_ = new TaskListModel(this);
    lv1 = new TaskListView(model_, spl1);
    lv1->setObjectName(QStringLiteral("lv1"));
    sizeColumns();
    lv1->viewport()->installEventFilter(this);
    connect(lv1, &QTableView::doubleClicked, this, &KestrumWindow::lv1DblClick);
    mmo1 = new QPlainTextEdit(spl1);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    spl1->setStretchFactor(0, 1);
    spl1->setStretchFactor(1, 0);
    setCentralWidget(spl1);

    progressTimer_.setInterval(100);
    connect(&progressTimer_, &QTimer::timeout, model_, &TaskListModel::refreshProgress);

    lbl1 = new QLabel(this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->hide();

    tmr1.setObjectName(QStringLiteral("tmr1"));
    tmr1.setInterval(2000);
    connect(&tmr1, &QTimer::timeout, this, &KestrumWindow::tmr1Timer);
}

void KestrumWindow::sizeColumns() {
    // Each column is as wide as the list's layout gives it, or wider where the font in use
    // needs more for its caption or for the widest text the column can show.
    struct ColumnSize {
        Column column;
        int width;
        QStringList widest;
    };
    const QString largeCount = QStringLiteral("99999999999");  // bytes: a file of some 90 GB
    const ColumnSize columns[] = {
        {TaskListModel::kName, 80, {}},
        {TaskListModel::kSize, 80, {QStringLiteral("未知大小"), largeCount}},
        {TaskListModel::kDone, 80, {largeCount}},
        {TaskListModel::kPercent, 60, {QStringLiteral("100%")}},
        {TaskListModel::kSpeed, 60, {QStringLiteral("999999.9kb/s")}},
        {TaskListModel::kUrl, 160, {}},
    };
    for (const ColumnSize& c : columns) {
        lv1->setColumnWidth(c.column,
                            std::max({c.width, lv1->horizontalHeader()->sectionSizeHint(c.column),
                                      columnWidthForTexts(*lv1, c.widest)}));
    }
    lv1->horizontalHeader()->setStretchLastSection(true);  // the URL takes what is left
}

KestrumWindow::~KestrumWindow() {
    std::lock_guard lock(link_->mutex);
    link_->window = nullptr;
    for (int row = 0; row < model_->list().count(); ++row) {
        model_->list().record(row).shared->removed = true;
    }
    for (auto& [path, running] : running_) {
        running.worker->stop();  // a worker waiting for its server ends now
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
    const QString name = QString::fromStdString(downpath::kFileName);
    const QString found = programfolder::findFile(programFolder_, name);
    return found.isEmpty() ? QDir(programFolder_).filePath(name) : found;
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
    setCurrentFolder(fsname::toQt(settings.readString(
        downpath::kDownpath, downpath::kPath, fsname::fromQt(downloads + QLatin1Char('/')))));

    // A value that is not a number of seconds within a day leaves the default.
    const long long readTimeout = settings.readInteger(downpath::kDownpath, downpath::kReadTimeout,
                                                       downpath::kDefaultReadTimeout);
    readTimeout_ = std::chrono::seconds(
        readTimeout > 0 && readTimeout <= 86400 ? readTimeout : downpath::kDefaultReadTimeout);

    // The system kind: "NT" when the shutdown command can be found, else unknown.
    SystemKind = ShutdownCommand::read(settings).found() ? "NT" : "";

    loadTasks();
}

bool KestrumWindow::listenForHandoff(const userruntime::Place& socket) {
    if (!socket.usable()) {
        dialogs_.message(Dialogs::Kind::Warning,
                         socket.refusal + QStringLiteral("\nKestrum不接收Tolvane交来的任务。"),
                         Dialogs::Buttons::Ok);
        return false;
    }
    handoff_ = new HandoffServer(socket.path, this);
    connect(handoff_, &HandoffServer::triggered, this, &KestrumWindow::handoffArrived);
    return handoff_->listen();
}

void KestrumWindow::handoffArrived() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        showNormal();
        raise();
        activateWindow();
        btn7->click();
        return;
    }
    // A modal window of Kestrum is open and the window waits for it: the trigger brings that
    // one up, since raising the window would bury it (without a window manager for good).
    // Nothing else opens: a dialog on top of a question would leave the question unanswerable.
    if (isMinimized()) {
        showNormal();
    }
    modal->raise();
    modal->activateWindow();
    if (modal == newTaskDialog_) {
        newTaskDialog_->handoffArrived();
    }
}

int KestrumWindow::FindLV(const std::string& path) const {
    return model_->list().FindLV(path);
}

int KestrumWindow::findLVSelect() const {
    const QModelIndexList selected = lv1->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : selected) {
        first = first < 0 ? index.row() : std::min(first, index.row());
    }
    return first;
}

TaskRecord* KestrumWindow::record(int row) {
    return row >= 0 && row < model_->list().count() ? &model_->list().record(row) : nullptr;
}

int KestrumWindow::state(int row) const {
    return model_->list().state(row);
}

QString KestrumWindow::cell(int row, int column) const {
    return model_->data(model_->index(row, column), Qt::DisplayRole).toString();
}

int KestrumWindow::taskCount() const {
    return model_->list().count();
}

bool KestrumWindow::workerRunning(int row) const {
    return model_->list().record(row).shared->busy;
}

void KestrumWindow::selectRow(int row) {
    lv1->selectionModel()->setCurrentIndex(
        model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void KestrumWindow::setState(int row, TaskState state) {
    model_->list().setState(row, state);
    model_->rowChanged(row);
    const std::string& path = model_->list().record(row).SavePath;
    if (state == kDownloading) {
        startSpeedTimer(path);
        progressTimer_.start();
    } else if (auto found = running_.find(path); found != running_.end()) {
        found->second.speed.reset();  // the speed cell keeps its last value
    }
}

int KestrumWindow::addTask(std::unique_ptr<TaskRecord> task, const std::string& urlCell) {
    return model_->add(std::move(task), urlCell);
}

void KestrumWindow::DownFile(const std::string& path, const std::string& host,
                             const std::string& request, uint16_t port) {
    const int row = FindLV(path);
    if (row < 0) {
        return;
    }
    std::shared_ptr<TaskShared> shared = record(row)->shared;
    if (shared->busy.exchange(true)) {
        return;  // one file, one writer: a second Start while a worker runs does nothing
    }
    auto reporter = std::make_shared<RowReporter>(link_, path);
    auto worker = std::make_shared<DownloadWorker>(
        host, port, request, path, shared, *reporter,
        DownloadOptions{readTimeout_, record(row)->TrustedCertificate});
    running_[path] = {worker, nullptr};
    std::thread([worker, reporter, shared] {
        worker->Execute();
        shared->busy = false;
        reporter->ended(worker.get());
    }).detach();
}

void KestrumWindow::workerEnded(const std::string& path, const DownloadWorker* worker) {
    if (auto found = running_.find(path);
        found != running_.end() && found->second.worker.get() == worker) {
        running_.erase(found);
    }
    if (running_.empty()) {
        progressTimer_.stop();
    }
    const int row = FindLV(path);
    if (row < 0) {
        startWhenStopped_.erase(path);
        return;
    }
    model_->rowChanged(row);  // the last done count the worker wrote
    // Resumed only when there is something left: the worker may have finished meanwhile.
    if (startWhenStopped_.erase(path) > 0 && (state(row) == kPaused || state(row) == kFailed)) {
        startTask(row);
    }
}

void KestrumWindow::startSpeedTimer(const std::string& path) {
    auto found = running_.find(path);
    if (found == running_.end()) {
        return;
    }
    // The speed: the average since the body started, refreshed once a second.
    auto timer = std::make_unique<QTimer>();
    std::weak_ptr<DownloadWorker> worker = found->second.worker;
    auto ticks = std::make_shared<uint32_t>(0);
    connect(timer.get(), &QTimer::timeout, this, [this, path, worker, ticks] {
        const int current = FindLV(path);
        const std::shared_ptr<DownloadWorker> running = worker.lock();
        if (current >= 0 && running) {
            model_->list().setSpeed(current,
                                    DownloadWorker::speedText(running->received(), ++*ticks));
            model_->rowChanged(current);
        }
    });
    timer->start(1000);
    found->second.speed = std::move(timer);
}

QString KestrumWindow::currentFolder() const {
    return lbl1->text();
}

void KestrumWindow::setCurrentFolder(const QString& folder) {
    lbl1->setText(folder);
}

bool KestrumWindow::anyDownloading() const {
    for (int row = 0; row < taskCount(); ++row) {
        if (state(row) == kDownloading) {
            return true;
        }
    }
    return false;
}

void KestrumWindow::openNewTaskDialog(bool properties) {
    if (newTaskDialog_ != nullptr) {
        return;  // one dialog at a time
    }
    propertiesMode_ = properties;
    NewTaskDialog dialog(*this, dialogs_, this);
    newTaskDialog_ = &dialog;
    emit dialogOpened(&dialog);
    dialog.exec();
    newTaskDialog_ = nullptr;
    propertiesMode_ = false;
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
    if (row >= 0) {
        startTask(row);
    }
}

void KestrumWindow::startTask(int row) {
    TaskRecord* task = record(row);
    if (state(row) == kDownloading) {
        return;
    }
    if (task->shared->busy) {
        // Paused, but its worker has not noticed yet: it starts again once the worker has
        // stopped writing, from where the file then ends. Otherwise the first Start's worker
        // is still waiting for its answer, and a second one would write the same file.
        if (state(row) == kPaused) {
            startWhenStopped_.insert(task->SavePath);
        }
        return;
    }
    uint64_t offset = 0;
    if (state(row) == kFinished) {
        if (dialogs_.message(
                Dialogs::Kind::Warning,
                QStringLiteral("文件已经下载完毕，是否需要重新下载？重新下载将会删除当前文件."),
                Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes) {
            return;
        }
        QFile::remove(fsname::toQt(task->SavePath));
        task->shared->done = TaskShared::kNoDone;  // the file is gone
        model_->rowChanged(row);
    } else if (const std::optional<uint64_t> size = fileSize(task->SavePath)) {
        // The range starts where the file really ends, which the done cell shows.
        offset = *size;
        task->shared->done = static_cast<int64_t>(offset);
        model_->rowChanged(row);
    }
    DownFile(task->SavePath, task->Host, requestprep::fiters(task->Request, offset), task->Port);
}

void KestrumWindow::btn6Click() {
    const int row = findLVSelect();
    // A worker that still connects or waits for the answer is paused too: its row shows the
    // old state until the answer has come.
    if (row >= 0 && (state(row) == kDownloading || workerRunning(row))) {
        setState(row, kPaused);
        // A Start kept for when the worker has ended is taken back: the pause came after it.
        startWhenStopped_.erase(record(row)->SavePath);
        stopWorker(record(row)->SavePath);
    }
}

bool KestrumWindow::workerStopped(const std::string& path) const {
    const auto found = running_.find(path);
    return found != running_.end() && found->second.worker->stopped();
}

void KestrumWindow::stopWorker(const std::string& path) {
    if (auto found = running_.find(path); found != running_.end()) {
        found->second.worker->stop();
    }
}

void KestrumWindow::askToTrust(const std::string& path, const CertificateInfo& certificate) {
    trustQuestions_.emplace_back(path, certificate);
    if (askingToTrust_) {
        return;  // asked when the open question has its answer
    }
    askingToTrust_ = true;
    while (!trustQuestions_.empty()) {
        const auto [taskPath, refused] = trustQuestions_.front();
        trustQuestions_.pop_front();
        const QString question =
            QStringLiteral(
                "“%1”的证书未通过验证：%2\n\n主题：%3\n颁发者：%4\n有效期：%5 至 %6\n"
                "SHA-256 指纹：%7\n\n是否信任此证书（只用于此任务），并重新开始下载？")
                .arg(
                    QString::fromStdString(refused.server), QString::fromStdString(refused.problem),
                    QString::fromStdString(refused.subject), QString::fromStdString(refused.issuer),
                    QString::fromStdString(refused.notBefore),
                    QString::fromStdString(refused.notAfter),
                    QString::fromStdString(refused.sha256));
        if (dialogs_.message(Dialogs::Kind::Warning, question, Dialogs::Buttons::YesNo) ==
            Dialogs::Answer::Yes) {
            if (const int row = FindLV(taskPath); row >= 0) {  // it may be gone meanwhile
                record(row)->TrustedCertificate = refused.sha256;
                if (workerRunning(row)) {
                    startWhenStopped_.insert(taskPath);  // the refusing worker is ending
                } else {
                    startTask(row);
                }
            }
        }
    }
    askingToTrust_ = false;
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
    const std::string path = record(row)->SavePath;
    if (withFile) {
        QFile::remove(fsname::toQt(path));
    }
    if (auto found = running_.find(path); found != running_.end()) {
        found->second.speed.reset();
    }
    startWhenStopped_.erase(path);
    model_->remove(row);
    stopWorker(path);  // a worker still running ends now, its row gone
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
        openOnDesktop(taskfile::folderPart(record(row)->SavePath));
    }
}

void KestrumWindow::lv1DblClick() {
    const int row = findLVSelect();
    if (row >= 0 && fileSize(record(row)->SavePath)) {
        openOnDesktop(record(row)->SavePath);
    }
}

void KestrumWindow::openOnDesktop(const std::string& path) {
    const QString local = fsname::toQt(path);
    if (!QFileInfo::exists(local)) {
        dialogs_.message(Dialogs::Kind::Information,
                         QStringLiteral("无法打开“%1”：它不存在。").arg(local),
                         Dialogs::Buttons::Ok);
        return;
    }
    // Refused when the desktop has no program for it (no launcher at all, for one).
    if (!shell_.openUrl(QUrl::fromLocalFile(local))) {
        dialogs_.message(Dialogs::Kind::Information,
                         QStringLiteral("无法打开“%1”：桌面没有可以打开它的程序。").arg(local),
                         Dialogs::Buttons::Ok);
    }
}

void KestrumWindow::lv1MouseDown(int row) {
    const TaskRecord* task = record(row);
    mmo1->clear();
    mmo1->appendPlainText(QStringLiteral("◆·文件名： ") + fsname::toQt(task->SavePath));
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
    if (taskCount() == 0) {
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
    const ShutdownCommand command = ShutdownCommand::read(settings);
    if (!command.program.isEmpty()) {
        shell_.startProgram(command.program, command.arguments);
    }
}

void KestrumWindow::loadTasks() {
    QFile file(QDir(programFolder_).filePath(QStringLiteral("data")));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    std::vector<TaskListModel::SavedTask> tasks;
    for (taskfile::StoredTask& stored : taskfile::read(bytes.toStdString())) {
        const uint64_t size = fileSize(stored.path).value_or(0);
        taskfile::RebuiltRow cells = taskfile::rebuild(stored, size);
        auto task = std::make_unique<TaskRecord>();
        task->Host = std::move(stored.host);
        task->Port = stored.port;
        task->SavePath = std::move(stored.path);
        task->Request = std::move(stored.request);
        task->shared->done = static_cast<int64_t>(size);
        task->shared->state = cells.state;
        tasks.push_back({std::move(task), std::move(cells.url), std::move(cells.size)});
    }
    model_->addSaved(std::move(tasks));
    loadTrust();
}

QString KestrumWindow::trustFile() const {
    return QDir(programFolder_).filePath(QStringLiteral("trust"));
}

void KestrumWindow::loadTrust() {
    QFile file(trustFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    for (const taskfile::TrustedCertificate& trusted :
         taskfile::readTrust(file.readAll().toStdString())) {
        if (const int row = FindLV(trusted.path); row >= 0) {
            record(row)->TrustedCertificate = trusted.sha256;
        }
    }
}

void KestrumWindow::saveTrust() {
    std::vector<taskfile::TrustedCertificate> trusted;
    for (int row = 0; row < taskCount(); ++row) {
        const TaskRecord& task = model_->list().record(row);
        if (!task.TrustedCertificate.empty()) {
            trusted.push_back({task.SavePath, task.TrustedCertificate});
        }
    }
    if (trusted.empty()) {
        QFile::remove(trustFile());
        return;
    }
    writeWhole(trustFile(), taskfile::writeTrust(trusted));
}

void KestrumWindow::saveTasks() {
    std::vector<taskfile::StoredTask> tasks;
    for (int row = 0; row < taskCount(); ++row) {
        const TaskRecord& task = model_->list().record(row);
        tasks.push_back({task.SavePath, taskfile::storedSize(model_->list().cells(row).size),
                         task.Host, task.Port, task.Request});
    }
    writeWhole(QDir(programFolder_).filePath(QStringLiteral("data")), taskfile::write(tasks));
    saveTrust();
    runGuarded(dialogs_, [this] {
        ProfileFile settings(QFile::encodeName(downpathFile()).toStdString());
        settings.writeString(downpath::kDownpath, downpath::kPath, fsname::fromQt(currentFolder()));
        // Written out so that the file shows the setting.
        settings.writeInteger(
            downpath::kDownpath, downpath::kReadTimeout,
            std::chrono::duration_cast<std::chrono::seconds>(readTimeout_).count());
    });
}

void KestrumWindow::writeWhole(const QString& path, const std::string& text) {
    // Written aside and put in place whole: a crash leaves the old file or the new one.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.write(text.data(), static_cast<qint64>(text.size())) ==
                           static_cast<qint64>(text.size()) &&
                       file.commit();
    if (!saved) {
        dialogs_.errorBox(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(file.fileName(), file.errorString()));
    }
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

void KestrumWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        // The details panel starts at its own height; the list takes the rest.
        shownOnce_ = true;
        const int total = spl1->height() - spl1->handleWidth();
        spl1->setSizes({std::max(0, total - kDetailsHeight), kDetailsHeight});
    }
}

bool KestrumWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lv1->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QModelIndex index =
            lv1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            lv1MouseDown(index.row());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
