#include "ListCellDelegate.h"

#include <QPainter>

ListCellDelegate::ListCellDelegate(bool gridLines, QObject* parent)
    : QStyledItemDelegate(parent), gridLines_(gridLines) {}

QString ListCellDelegate::oneLine(QString text) {
    const QString mark(QChar{kLineBreakMark});
    text.replace(QStringLiteral("\r\n"), mark);
    text.replace(QLatin1Char('\r'), mark);
    text.replace(QLatin1Char('\n'), mark);
    return text;
}

QString ListCellDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    // The base class would turn each LF into a line separator, which the cell then obeys.
    if (value.typeId() == QMetaType::QString) {
        return oneLine(value.toString());
    }
    return QStyledItemDelegate::displayText(value, locale);
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    if (gridLines_) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        const QRect cell = option.rect;
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->restore();
    }
}
