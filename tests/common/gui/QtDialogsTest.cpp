// The Qt form of the dialogs interface, driven as a user would through its real dialogs.
#include "common/gui/QtDialogs.h"

#include "common/Dialogs.h"
#include "common/gui/FileDialogFilter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs open, which opens a file dialog, while answer(dialog) runs on that dialog every ten
// milliseconds until it closes (the folder's list may come later than the first answer);
// bounded, so a dialog never left open fails the test instead of hanging it.
template <typename Open, typename Answer>
auto answeringFileDialog(Open open, Answer answer) {
    QTimer user;
    int polls = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        if (++polls > 500) {
            dialog->reject();
            return;
        }
        answer(*dialog);
    });
    user.start(10);
    auto result = open();
    user.stop();
    return result;
}

// An empty file of that name in folder, for a file dialog to choose.
QString existingFile(const QTemporaryDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

// The capture file dialog with its local-address field, started from start.
std::optional<Dialogs::FileAndField> openCaptureWithField(QtDialogs& dialogs,
                                                          const Dialogs::FileAndField& start) {
    return dialogs.openFileWithField(QStringLiteral("打开抓包文件"),
                                     QStringLiteral("抓包文件(*.pcap)|*.pcap|所有文件|*.*"),
                                     QStringLiteral("本机地址:"), start);
}

// Choosing a file that exists gives it back at once: what happens to an existing file is the
// program's own question, so the file dialog must not ask one of its own first.
TEST(QtDialogs, SaveFileChoosesAnExistingFileWithoutAskingToReplaceIt) {
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("List.txt"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool askedToReplace = false;
    bool chosen = false;
    // Answers whatever modal dialog is up; bounded, so a dialog never left open fails the
    // test instead of hanging it.
    QTimer user;
    int polls = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (++polls > 500) {
            if (modal != nullptr) {
                modal->close();
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            askedToReplace = true;
            box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (chosen) {
                dialog->reject();
                return;
            }
            chosen = true;
            dialog->selectFile(existing);
            // Queued, so that this poll returns and can answer a question the press raises.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    user.start(10);

    QtDialogs dialogs;
    const std::optional<QString> path =
        dialogs.saveFile(QStringLiteral("Save file"), QStringLiteral("文本文件(*.txt)|*.txt"),
                         QStringLiteral("List.txt"));
    user.stop();
    EXPECT_FALSE(askedToReplace);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, existing);
}

// The file types read as the caller names them, without Qt adding the patterns a second time.
TEST(QtDialogs, SaveFileShowsTheFileTypesAsNamed) {
    QStringList shown;
    QTimer user;
    int polls = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr && ++polls < 500) {
            return;
        }
        if (dialog != nullptr) {
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; types != nullptr && i < types->count(); ++i) {
                shown << types->itemText(i);
            }
            dialog->reject();
        }
        user.stop();
    });
    user.start(10);

    QtDialogs dialogs;
    dialogs.saveFile(QStringLiteral("Save file"),
                     QStringLiteral("文本文件(*.txt)|*.txt|列表文件(*.lst)|*.lst|所有文件|*.*"),
                     QStringLiteral("List.txt"));
    EXPECT_EQ(shown, QStringList({QStringLiteral("文本文件(*.txt)"),
                                  QStringLiteral("列表文件(*.lst)"), QStringLiteral("所有文件")}));
}

// The open dialog with a field: the file chosen comes back with the text typed under the list.
TEST(QtDialogs, OpenFileWithFieldGivesTheFileAndTheTypedText) {
    QTemporaryDir folder;
    const QString existing = existingFile(folder, QStringLiteral("fetch.pcap"));
    QString label;
    QtDialogs dialogs;
    const auto chosen = answeringFileDialog(
        [&] { return openCaptureWithField(dialogs, {}); },
        [&](QFileDialog& dialog) {
            if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileDialogField"))) {
                field->setText(QStringLiteral("10.0.0.5"));
                for (QLabel* shown : dialog.findChildren<QLabel*>()) {
                    if (shown->text().startsWith(QStringLiteral("本机"))) {
                        label = shown->text();
                    }
                }
            }
            // Typed as a user types it: the dialog writes no chosen file into its name field
            // while that field has the focus, which it may have after an earlier dialog.
            if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(existing);
            } else {
                dialog.selectFile(existing);
            }
            QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
        });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, existing);
    EXPECT_EQ(chosen->field, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(label, QStringLiteral("本机地址:"));
}

// Opened again with what was chosen and typed before, the dialog shows both: accepting it
// at once gives them back.
TEST(QtDialogs, OpenFileWithFieldStartsFromTheFileAndTextGiven) {
    QTemporaryDir folder;
    const QString existing = existingFile(folder, QStringLiteral("下载.pcap"));
    QString shownField;
    QtDialogs dialogs;
    const auto chosen = answeringFileDialog(
        [&] {
            return openCaptureWithField(dialogs, {existing, QStringLiteral("10.9.9")});
        },
        [&](QFileDialog& dialog) {
            if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileDialogField"))) {
                shownField = field->text();
            }
            QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
        });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, existing);
    EXPECT_EQ(chosen->field, QStringLiteral("10.9.9"));
    EXPECT_EQ(shownField, QStringLiteral("10.9.9"));
}

// However long a message, its box fits on the screen with its whole text and its OK button in
// reach: a long text scrolls inside the box instead of stretching it past the screen's edge.
TEST(QtDialogs, AMessageOfAnyLengthFitsOnTheScreen) {
    struct Case {
        const char* name;
        QString text;
        bool scrolls;
    };
    QStringList manyLines;
    for (int i = 0; i < 3000; ++i) {
        manyLines << QStringLiteral("第%1条：修正了若干问题").arg(i);
    }
    const Case cases[] = {
        {"short", QStringLiteral("有新版本，请尽快升级\n\n修正了若干问题"), false},
        {"many lines", manyLines.join(QLatin1Char('\n')), true},
        {"one long line", QString(100000, QLatin1Char('x')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSize shownSize;
        QRect okArea;
        QString shownText;
        bool scrolled = false;
        QTimer user;
        int polls = 0;
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                ++polls;
                return;
            }
            user.stop();
            auto* answers = modal->findChild<QDialogButtonBox*>();
            QPushButton* ok = answers != nullptr ? answers->button(QDialogButtonBox::Ok) : nullptr;
            if (ok == nullptr) {
                modal->close();
                return;
            }
            shownSize = modal->frameGeometry().size();
            okArea = ok->isVisible() ? QRect(ok->mapTo(modal, QPoint(0, 0)), ok->size()) : QRect();
            okArea = modal->rect().contains(okArea) ? okArea : QRect();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shownText = box->text();
            } else if (auto* view = modal->findChild<QPlainTextEdit*>()) {
                shownText = view->toPlainText();
                scrolled = view->verticalScrollBar()->maximum() > 0 ||
                           view->horizontalScrollBar()->maximum() > 0;
            }
            ok->click();
        });
        user.start(10);
        // A dialog never shown ends the wait, bounded.
        QTimer::singleShot(10000, &user, &QTimer::stop);

        QtDialogs dialogs;
        const Dialogs::Answer answer = dialogs.message(
            Dialogs::Kind::Information, c.text, Dialogs::Buttons::Ok, QStringLiteral("系统提示"));
        user.stop();
        EXPECT_EQ(answer, Dialogs::Answer::Ok);
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        EXPECT_LE(shownSize.width(), screen.width());
        EXPECT_LE(shownSize.height(), screen.height());
        EXPECT_FALSE(okArea.isEmpty()) << "OK out of reach";
        EXPECT_EQ(shownText, c.text);
        EXPECT_EQ(scrolled, c.scrolls);
    }
}

// The program chooser's file types, in a dialog shown without a modal loop: the executables'
// entry lists folders and the files that may run, whatever their names; "所有文件" lists all.
TEST(QtDialogs, ExecutablesEntryListsFoldersAndRunnableFiles) {
    QTemporaryDir folder;
    struct Entry {
        const char* name;
        QFile::Permissions permissions;  // none: a folder
    };
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const Entry entries[] = {
        {"kestrum", runnable},
        {"fetch.sh", runnable},
        {"notes.txt", QFile::ReadOwner | QFile::WriteOwner},
        {"setup.exe", QFile::ReadOwner | QFile::WriteOwner},
        {"tools", {}},
    };
    for (const Entry& e : entries) {
        const QString path = folder.filePath(QString::fromLatin1(e.name));
        if (e.permissions == QFile::Permissions()) {
            ASSERT_TRUE(QDir().mkdir(path));
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(file.setPermissions(e.permissions));
    }

    QFileDialog dialog(nullptr, QStringLiteral("Open file"), folder.path());
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    applyFileDialogFilter(dialog, QStringLiteral("可执行文件|") +
                                      QLatin1String(Dialogs::kExecutablePattern) +
                                      QStringLiteral("|所有文件|*"));
    dialog.show();
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    auto listed = [list] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            names << list->model()->index(row, 0, root).data().toString();
        }
        names.sort();
        return names;
    };
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), QStringLiteral("可执行文件"));

    const QStringList executables = {QStringLiteral("fetch.sh"), QStringLiteral("kestrum"),
                                     QStringLiteral("tools")};
    QTRY_COMPARE_WITH_TIMEOUT(listed(), executables, 5000);
    // The user steps through the file types with the keyboard.
    QTest::keyClick(types, Qt::Key_Down);
    ASSERT_EQ(types->currentText(), QStringLiteral("所有文件"));
    QTRY_COMPARE_WITH_TIMEOUT(listed().size(), qsizetype{5}, 5000);
    QTest::keyClick(types, Qt::Key_Up);
    QTRY_COMPARE_WITH_TIMEOUT(listed(), executables, 5000);
    dialog.close();
}

}  // namespace
