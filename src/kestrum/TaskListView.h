#pragma once

#include <QTableView>

// lv1's widget: a report-style list over the task model, one whole row selected at a time,
// its selection shown when the list loses focus, nothing editable. Its rows are all one
// height, kept as a plain run of sizes, so adding or removing a task does not lay out every
// other row again as a tree view would: the cost of a change does not grow with the list.
class TaskListView : public QTableView {
  public:
    TaskListView(QAbstractItemModel* model, QWidget* parent);

  protected:
    // The keys move as in a list rather than a sheet: Home and End go to the first and the
    // last row, Left and Right scroll the columns.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};
