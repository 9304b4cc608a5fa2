#pragma once

#include <QStyledItemDelegate>

// Draws the cells of Tolvane's lists. Every cell shows on one line: a line break (CR LF, CR
// or LF) is drawn as a mark, so one request of nine lines does not make every row of a list
// with uniform row heights nine lines tall. The text itself, as copied and saved, keeps its
// line breaks. With grid lines, each cell is framed on its right and bottom side.
class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr char16_t kLineBreakMark = u'\u00b6';  // pilcrow

    ListCellDelegate(bool gridLines, QObject* parent);

    // The text as the cell shows it.
    static QString oneLine(QString text);

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    bool gridLines_;
};
