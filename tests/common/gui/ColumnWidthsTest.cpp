// The width a list column needs for its texts, as the list's own style measures them.
#include "common/gui/ColumnWidths.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTreeView>

namespace {

TEST(ColumnWidths, EveryTextFitsAsTheListItselfMeasuresIt) {
    struct Case {
        const char* name;
        QStringList texts;
        int pixelSize;  // of the list's font; 0 for the desktop's
    };
    const Case cases[] = {
        {"a speed", {QStringLiteral("99999.9kb/s")}, 0},
        {"the widest of several", {QStringLiteral("1"), QStringLiteral("99999999999")}, 0},
        {"Chinese text", {QStringLiteral("未知大小"), QStringLiteral("100%")}, 0},
        {"a large font", {QStringLiteral("99999.9kb/s"), QStringLiteral("未知大小")}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model;
        for (const QString& text : c.texts) {
            model.appendRow(new QStandardItem(text));
        }
        QTreeView view;
        if (c.pixelSize > 0) {
            QFont font = view.font();
            font.setPixelSize(c.pixelSize);
            view.setFont(font);
        }
        view.setRootIsDecorated(false);
        view.setModel(&model);
        // What the list's delegate asks for to show the widest of them.
        const int needed = static_cast<const QAbstractItemView&>(view).sizeHintForColumn(0);
        const int width = columnWidthForTexts(view, c.texts);
        EXPECT_GE(width, needed);
        EXPECT_LE(width, needed + 2);
    }
}

TEST(ColumnWidths, NoTextsNeedOnlyTheMargins) {
    QTreeView view;
    const int empty = columnWidthForTexts(view, {});
    EXPECT_GT(empty, 0);
    EXPECT_EQ(empty, columnWidthForTexts(view, {QString()}));
}

}  // namespace
