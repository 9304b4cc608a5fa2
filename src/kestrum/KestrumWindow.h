#pragma once

#include "NewTaskHost.h"
#include "TaskRecord.h"
#include "TlsConnection.h"
#include "common/UserRuntime.h"

#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

class Dialogs;
class HandoffServer;
class NewTaskDialog;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;
class DownloadWorker;
class Shell;
class TaskListModel;
struct WindowLink;

// Kestrum's main window (TForm1): the task list with its cells, the details panel, the tool
// bar commands, the close question, the automatic shutdown and the hand-off trigger.
class KestrumWindow : public QMainWindow, public NewTaskHost {
    Q_OBJECT
  public:
    KestrumWindow(const QString& programFolder, Dialogs& dialogs, Shell& shell);
    ~KestrumWindow() override;

    // Start-up: downpath.ini, the system kind, the task file.
    void FormCreate();
    // Listens for the hand-off on the socket's place; false when another Kestrum has it, or
    // when the place is refused, which the user is told.
    bool listenForHandoff(const userruntime::Place& socket);

    // The task list, as the new-task dialog also sees it.
    int FindLV(const std::string& path) const override;
    int findLVSelect() const override;
    TaskRecord* record(int row) override;
    int state(int row) const;
    QString cell(int row, int column) const override;
    int taskCount() const;
    int addTask(std::unique_ptr<TaskRecord> record, const std::string& urlCell) override;
    void selectRow(int row) override;
    void DownFile(const std::string& path, const std::string& host, const std::string& request,
                  uint16_t port) override;
    // Whether a worker of the task at row is still running (it may have been paused).
    bool workerRunning(int row) const;
    // A server's certificate failed verification for the task at path: the user is asked
    // whether to trust it for that task, and on Yes the task starts again.
    void askToTrust(const std::string& path, const CertificateInfo& certificate);

    QString currentFolder() const override;
    void setCurrentFolder(const QString& folder) override;
    bool propertiesMode() const override { return propertiesMode_; }
    const std::string& systemKind() const { return SystemKind; }

    // Commands.
    void btn3Click();    // new task (also F4 and the hand-off trigger)
    void btn5Click();    // start
    void btn6Click();    // pause
    void btn4Click();    // delete task
    void dfsdf1Click();  // delete task and its file
    void btn1Click();    // properties
    void btn2Click();    // open folder
    void btn11Click();   // automatic shutdown toggle
    void lv1MouseDown(int row);
    void lv1DblClick();
    void tmr1Timer();

    QTableView* lv1 = nullptr;
    QSplitter* spl1 = nullptr;
    QPlainTextEdit* mmo1 = nullptr;
    QPushButton* btn7 = nullptr;
    QLabel* lbl1 = nullptr;
    QToolButton* btn11 = nullptr;
    QTimer tmr1;

  signals:
    // The new-task dialog is about to run.
    void dialogOpened(NewTaskDialog* dialog);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class RowReporter;
    void buildToolBar();
    // Tolvane's trigger: the new-task dialog opens, or the modal window open already comes up.
    void handoffArrived();
    void sizeColumns();
    void setState(int row, TaskState state);
    void startSpeedTimer(const std::string& path);
    void workerEnded(const std::string& path, const DownloadWorker* worker);
    void startTask(int row);
    // Ends the waits of the task's worker at once, if it has one.
    void stopWorker(const std::string& path);
    // Whether the task's worker has been told to stop (paused): what it reported before it
    // noticed no longer holds.
    bool workerStopped(const std::string& path) const;
    QString trustFile() const;
    void loadTrust();
    void saveTrust();
    // Reports to the user when the file cannot be written.
    void writeWhole(const QString& path, const std::string& text);
    void deleteTask(bool withFile);
    // Opens a file or folder (a GBK path) with the desktop's program for it.
    void openOnDesktop(const std::string& path);
    void openNewTaskDialog(bool properties);
    void saveTasks();
    void loadTasks();
    bool anyDownloading() const;
    QString downpathFile() const;

    QString programFolder_;
    Dialogs& dialogs_;
    Shell& shell_;
    std::string SystemKind;
    bool propertiesMode_ = false;
    NewTaskDialog* newTaskDialog_ = nullptr;  // while one is open
    bool shownOnce_ = false;
    TaskListModel* model_ = nullptr;
    // The worker of each task that has one, and its speed timer while the body runs.
    struct Running {
        std::shared_ptr<DownloadWorker> worker;
        std::unique_ptr<QTimer> speed;
    };
    std::map<std::string, Running> running_;
    // Tasks started again before their worker had stopped (paused, or a certificate trusted
    // as it failed): started when it has.
    std::set<std::string> startWhenStopped_;
    // Refused certificates waiting for the user's answer, one question at a time.
    std::deque<std::pair<std::string, CertificateInfo>> trustQuestions_;
    bool askingToTrust_ = false;
    std::chrono::milliseconds readTimeout_{std::chrono::seconds(60)};
    // The done and percentage cells of downloading rows, redrawn ten times a second.
    QTimer progressTimer_;
    std::shared_ptr<WindowLink> link_;
    HandoffServer* handoff_ = nullptr;
};
