// The Qt form of the dialogs interface, driven as a user would through its real dialogs.
#include "common/gui/QtDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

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

}  // namespace
