#include "common/GbkCodec.h"
#include "common/SettingKeys.h"
#include "common/gui/SingleLineFields.h"
#include "kestrum/FolderChooser.h"
#include "kestrum/KestrumWindow.h"
#include "kestrum/NewTaskDialog.h"
#include "novrel/NovrelWindow.h"
#include "support/ScriptedDialogs.h"
#include "tolvane/app/AboutBox.h"
#include "tolvane/app/AppFixture.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/app/CaptureListModel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include "tolvane/app/CaptureListView.h"

#include <set>

namespace {

// Every text a user reads in a window and in the widgets inside it: captions, items of lists
// and trees with their headers, menu entries, tool tips. Each text is named by the widget
// that shows it.
class WindowTexts {
  public:
    void walk(QWidget* window) {
        add(window, window->windowTitle());
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            widgetTexts(widget);
        }
        widgetTexts(window);
        for (const QSystemTrayIcon* tray : window->findChildren<QSystemTrayIcon*>()) {
            add(window, tray->toolTip());
        }
    }

    // The texts holding a character that the font of their widget cannot draw.
    QStringList withoutGlyphs() const {
        QStringList missing;
        for (const Text& text : texts_) {
            const QFontMetrics metrics(text.font);
            for (char32_t c : text.text.toUcs4()) {
                if (c >= 0x20 && c != 0x7f && !metrics.inFontUcs4(c)) {
                    missing << QStringLiteral("%1: \"%2\" (U+%3)")
                                   .arg(text.owner, text.text)
                                   .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
                    break;
                }
            }
        }
        return missing;
    }

    std::set<QString> all() const {
        std::set<QString> seen;
        for (const Text& text : texts_) {
            seen.insert(text.text);
        }
        return seen;
    }

  private:
    struct Text {
        QString owner;
        QString text;
        QFont font;
    };

    void add(const QWidget* widget, const QString& text) {
        if (!text.isEmpty()) {
            const QString owner = widget->objectName().isEmpty()
                                      ? QString::fromLatin1(widget->metaObject()->className())
                                      : widget->objectName();
            texts_.push_back({owner, text, widget->font()});
        }
    }

    void widgetTexts(QWidget* widget) {
        add(widget, widget->toolTip());
        for (const QAction* action : widget->actions()) {
            add(widget, action->text());
            add(widget, action->toolTip());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(widget, button->text());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(widget, label->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            add(widget, box->title());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            add(widget, field->text());
            add(widget, field->placeholderText());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                add(widget, combo->itemText(i));
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(widget, tabs->tabText(i));
            }
        } else if (auto* log = qobject_cast<QPlainTextEdit*>(widget)) {
            add(widget, log->toPlainText());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            if (view->model() != nullptr) {
                modelTexts(view, *view->model(), QModelIndex());
            }
        }
    }

    void modelTexts(const QWidget* view, const QAbstractItemModel& model,
                    const QModelIndex& parent) {
        if (!parent.isValid()) {
            for (int column = 0; column < model.columnCount(); ++column) {
                add(view, model.headerData(column, Qt::Horizontal).toString());
            }
        }
        for (int row = 0; row < model.rowCount(parent); ++row) {
            for (int column = 0; column < model.columnCount(parent); ++column) {
                const QModelIndex index = model.index(row, column, parent);
                add(view, index.data(Qt::DisplayRole).toString());
                add(view, index.data(Qt::ToolTipRole).toString());
            }
            modelTexts(view, model, model.index(row, 0, parent));
        }
    }

    std::vector<Text> texts_;
};

class ChineseDesktopTest : public AppFixture {};

// Opens every window of the three programs and reads every text of every top-level widget
// there is then, so a window that a later change adds is read as well once something opens
// it here.
TEST_F(ChineseDesktopTest, EveryTextOfEveryWindowHasGlyphsInItsFont) {
    writeSettings("[system]\nversion=4.7\nvendorHost=127.0.0.1:9\n");
    ASSERT_TRUE(startTolvane());
    CaptureRow row;
    row.caption = gbk::fromUtf8("图片文件");
    row.direction = gbk::fromUtf8("本机→→网络");
    row.address = makeSharedText(gbk::fromUtf8("http://h/图.jpg"));
    row.data = std::make_shared<const LvData>(
        LvData{"10.0.0.1:80", makeSharedText("GET /a.jpg HTTP/1.1\r\nHost: h\r\n")});
    main().core().store.append(CaptureList::All, std::move(row));
    main().LV1Model->flush();
    main().LV1->selectionModel()->select(main().LV1Model->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    main().N27Click();
    ASSERT_NE(main().packetWindow(), nullptr);
    main().N39Click();
    main().N32Click();
    main().N18Click();

    QTemporaryDir kestrumFolder;
    ScriptedDialogs kestrumDialogs;
    RecordingShell kestrumShell;
    KestrumWindow kestrum(kestrumFolder.path(), kestrumDialogs, kestrumShell);
    kestrum.FormCreate();
    kestrum.show();
    NewTaskDialog newTask(kestrum, kestrumDialogs, &kestrum);
    FolderChooser chooser(*newTask.edt1, kestrumDialogs, &newTask);

    QTemporaryDir novrelFolder;
    QFile settings(novrelFolder.filePath(QString::fromStdString(settingkeys::kFileName)));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[system]\r\nVersion=4.7\r\nvendorHost=127.0.0.1:9\r\n");
    settings.close();
    NovrelWindow novrel(novrelFolder.path(), kestrumDialogs);
    ASSERT_TRUE(novrel.updater().FormCreate());
    novrel.show();

    WindowTexts texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        texts.walk(window);
    }
    // The walk reached each program's windows.
    const std::set<QString> seen = texts.all();
    for (const char* caption : {"开始嗅探", "数据包过滤设置", "关于Tolvane", "设置", "文件类型",
                                "新建任务", "软件升级信息", "用Kestrum下载", "数据包相关信息"}) {
        EXPECT_TRUE(seen.count(QString::fromUtf8(caption))) << caption;
    }
    const QStringList missing = texts.withoutGlyphs();
    EXPECT_TRUE(missing.isEmpty()) << "no glyph for:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(ChineseDesktop, QtsOwnButtonsSpeakChinese) {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Yes | QDialogButtonBox::No);
    const std::pair<QDialogButtonBox::StandardButton, const char*> expected[] = {
        {QDialogButtonBox::Ok, "确定"},
        {QDialogButtonBox::Cancel, "取消"},
        {QDialogButtonBox::Yes, "是"},
        {QDialogButtonBox::No, "否"},
    };
    for (const auto& [button, text] : expected) {
        // The hot-key mark Qt adds, "(&Y)", is not part of what the user reads.
        QString shown = buttons.button(button)->text();
        shown.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
        EXPECT_EQ(shown, QString::fromUtf8(text));
    }
}

TEST(SingleLineFields, KeepOnlyTheFirstLineOfWhatWasInserted) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        int cursor;
        const char* text;
        int expectedCursor;
    };
    const Case cases[] = {
        {"no line break", "ab", "aXb", 2, "aXb", 2},
        {"CR LF pasted into an empty field", "", "evil\r\nautoRun=1\r\n[x", 19, "evil", 4},
        {"LF pasted between two parts", "abcdef", "abcX\nYdef", 6, "abcXdef", 4},
        {"line break first", "ab", "ab\r\nc", 5, "ab", 2},
        {"lone CR over a selection", "a123b", "aQ\rRb", 4, "aQb", 2},
        {"pasted text ending as the old text did", "xy", "x1\ny\ny", 5, "x1y", 2},
    };
    for (const Case& c : cases) {
        const SingleLineFields::Edit edit = SingleLineFields::firstLineOnly(
            QString::fromUtf8(c.before), QString::fromUtf8(c.after), c.cursor);
        EXPECT_EQ(edit.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(edit.cursor, c.expectedCursor) << c.name;
    }
}

TEST(SingleLineFields, APasteIntoAnyFieldKeepsItsFirstLine) {
    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("前后"), &window);
    window.show();
    field->setCursorPosition(1);
    QSignalSpy changes(field, &QLineEdit::textChanged);
    QApplication::clipboard()->setText(QStringLiteral("标题\r\nautoRun=1\r\n[x"));
    field->setFocus();
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text(), QStringLiteral("前标题后"));
    EXPECT_EQ(field->cursorPosition(), 3);
    // Nobody ever heard of the text with its line breaks.
    for (const QList<QVariant>& change : changes) {
        EXPECT_FALSE(change.at(0).toString().contains(QLatin1Char('\n')));
    }
}

}  // namespace
