#pragma once

#include "TaskList.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <array>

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
