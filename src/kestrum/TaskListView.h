#pragma once

class QAbstractItemModel;
class QTableView;
class QWidget;

// lv1's widget: a report-style list over the task model, one whole row selected at a time,
// its selection shown when the list loses focus, nothing editable. Its rows are all one
// height, kept as a plain run of sizes, so adding or removing a task does not lay out every
// other row again as a tree view would: the cost of a change does not grow with the list.
QTableView* makeTaskListView(QAbstractItemModel* model, QWidget* parent);
