#pragma once

#include "TaskList.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <vector>

// lv1's model: shows the task list's cells, read from the list when a row is drawn. Rows are
// added and removed through it, so the view hears of every change of the list's shape.
class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kName = 0, kSize = 1, kDone = 2, kPercent = 3, kSpeed = 4, kUrl = 5 };

    explicit TaskListModel(QObject* parent = nullptr);

    TaskList& list() { return list_; }
    const TaskList& list() const { return list_; }

    int add(std::unique_ptr<TaskRecord> record, std::string urlCell);
    // A task read back at start: its record, in the state it comes back in, and its cells.
    struct SavedTask {
        std::unique_ptr<TaskRecord> record;
        std::string urlCell;
        std::string sizeCell;
    };
    // Adds the saved tasks in their order in one step (paths already listed add nothing): the
    // view reads the list anew once, rather than once a row. It forgets its selection, so
    // this is for the start, before the user has picked a row.
    void addSaved(std::vector<SavedTask> tasks);
    void remove(int row);
    // The row's cells may have changed: the view reads them again.
    void rowChanged(int row);
    // The done and percentage cells of the rows that are downloading.
    void refreshProgress();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    TaskList list_;
    std::array<QIcon, 4> stateIcons_;  // downloading, paused, finished, failed
};
