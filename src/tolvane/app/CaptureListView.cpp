#include "CaptureListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

CaptureListView::CaptureListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* rows = verticalHeader();
    rows->hide();
    // One height for every row, taken from the font: nothing is measured per row.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    fitRowHeight();
    QHeaderView* columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setSectionsMovable(true);
    columns->setStretchLastSection(true);
}

void CaptureListView::fitRowHeight() {
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
}

void CaptureListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitRowHeight();
    }
}

QModelIndex CaptureListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A report list moves by rows: Home and End reach the first and the last row, left and
    // right keep the current row.
    QAbstractItemModel* rows = model();
    if (rows == nullptr || rows->rowCount() == 0) {
        return QTableView::moveCursor(action, modifiers);
    }
    const int column = std::max(currentIndex().column(), 0);
    switch (action) {
        case MoveHome:
            return rows->index(0, column);
        case MoveEnd:
            return rows->index(rows->rowCount() - 1, column);
        case MoveLeft:
        case MoveRight: {
            // As in a tree: the columns scroll, the current row stays.
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + (action == MoveLeft ? -1 : 1) * bar->singleStep());
            return currentIndex();
        }
        case MoveNext:
        case MovePrevious:
            return currentIndex();
        default:
            return QTableView::moveCursor(action, modifiers);
    }
}
