#pragma once

#include "TaskRecord.h"

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class Dialogs;
class HandoffServer;
class NewTaskDialog;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class Shell;
struct WindowLink;

// Kestrum's main window (TForm1): the task list with its cells, the details panel, the tool
// bar commands, the close question, the automatic shutdown and the hand-off trigger.
class KestrumWindow : public QMainWindow {
    Q_OBJECT
  public:
    KestrumWindow(const QString& programFolder, Dialogs& dialogs, Shell& shell);
    ~KestrumWindow() override;

    // Start-up: downpath.ini, the system kind, the task file.
    void FormCreate();
    // Listens for the hand-off; false when another Kestrum has it.
    bool listenForHandoff(const QString& socketPath);

    // Lookups by save path and by selection; -1 for none.
    int FindLV(const std::string& path) const;
    int findLVSelect() const;
    TaskRecord* record(int row);
    int state(int row) const;
    QString cell(int row, int column) const;

    // Adds a row for a new task (state -1) and returns it.
    int addTask(std::unique_ptr<TaskRecord> record, const QString& urlCell);
    void selectRow(int row);
    // Starts a worker for the task at path with this request.
    void DownFile(const std::string& path, const std::string& host, const std::string& request,
                  uint16_t port);

    QString currentFolder() const;
    void setCurrentFolder(const QString& folder);
    bool propertiesMode() const { return propertiesMode_; }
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

    QTreeWidget* lv1 = nullptr;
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
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class RowReporter;
    void buildToolBar();
    void setState(int row, int state);
    void startSpeedTimer(const std::string& path, const std::shared_ptr<TaskShared>& shared);
    void applyCells(const std::string& path);
    void deleteTask(bool withFile);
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
    bool dialogOpen_ = false;
    std::map<std::string, std::unique_ptr<TaskRecord>> records_;
    std::map<std::string, std::unique_ptr<QTimer>> speedTimers_;
    std::shared_ptr<WindowLink> link_;
    HandoffServer* handoff_ = nullptr;
};
