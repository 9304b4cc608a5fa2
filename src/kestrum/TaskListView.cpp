#include "TaskListView.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// The height of a row that shows a state picture and a line of text in the list's font.
int pictureRowHeight(const QTableView& view) {
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QStringLiteral("文件名");
    const int picture = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    option.decorationSize = QSize(picture, picture);
    return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, {}, &view).height();
}

}  // namespace

TaskListView::TaskListView(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
    setModel(model);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A list, not a sheet: no row numbers, captions at the left, never shown as selected.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(pictureRowHeight(*this));
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
}

QModelIndex TaskListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    switch (action) {
        case MoveHome:
            return model()->index(0, column);
        case MoveEnd:
            return model()->index(model()->rowCount() - 1, column);
        case MoveLeft:
        case MoveRight:
            horizontalScrollBar()->triggerAction(action == MoveLeft
                                                     ? QAbstractSlider::SliderSingleStepSub
                                                     : QAbstractSlider::SliderSingleStepAdd);
            return current;
        default:
            return QTableView::moveCursor(action, modifiers);
    }
}
