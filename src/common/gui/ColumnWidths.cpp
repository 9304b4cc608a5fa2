#include "ColumnWidths.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QStyle>

#include <cmath>

int columnWidthForTexts(const QAbstractItemView& view, const QStringList& texts) {
    // Glyph advances are fractional; the cell is laid out in whole pixels.
    const QFontMetricsF metrics(view.font());
    qreal widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The style keeps this margin free on each side of a cell's text (its focus frame).
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return static_cast<int>(std::ceil(widest)) + 2 * margin;
}
