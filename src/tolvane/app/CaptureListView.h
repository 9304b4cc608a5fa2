#pragma once

#include <QTableView>

// The view of a capture list. All its rows have one height and it keeps nothing per row
// (a tree view lays every row out again for each batch), so a batch of rows that come or go
// costs the window thread as little at two million rows as at ten. It behaves as a report
// list: whole rows are selected, Home and End go to the first and the last row, Tab leaves
// the list, the columns keep the widths they are given and the last one takes the rest.
class CaptureListView : public QTableView {
    Q_OBJECT
  public:
    explicit CaptureListView(QWidget* parent = nullptr);

    QHeaderView* header() const { return horizontalHeader(); }

  protected:
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

  private:
    static constexpr int kRowPadding = 4;

    void fitRowHeight();
};
