#include "QtDialogs.h"

#include "FileDialogFilter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QMessageBox::Icon iconOf(Dialogs::Kind kind) {
    switch (kind) {
        case Dialogs::Kind::Warning:
            return QMessageBox::Warning;
        case Dialogs::Kind::Error:
            return QMessageBox::Critical;
        case Dialogs::Kind::Information:
            return QMessageBox::Information;
        case Dialogs::Kind::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttonsOf(Dialogs::Buttons buttons) {
    switch (buttons) {
        case Dialogs::Buttons::Ok:
            return QMessageBox::Ok;
        case Dialogs::Buttons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Dialogs::Buttons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case Dialogs::Buttons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

Dialogs::Answer answerOf(int button) {
    switch (button) {
        case QMessageBox::Yes:
            return Dialogs::Answer::Yes;
        case QMessageBox::No:
            return Dialogs::Answer::No;
        case QMessageBox::Ok:
            return Dialogs::Answer::Ok;
        default:
            return Dialogs::Answer::Cancel;
    }
}

// The part of the screen a message may take: a box that needs more would reach past the
// screen's edge and put its buttons out of reach.
QSize roomOnScreen(const QWidget* parent) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available =
        screen != nullptr ? screen->availableGeometry().size() : QSize(800, 600);
    return available * 3 / 4;
}

// The text in a box of its own size that scrolls, its icon and buttons as a message box has
// them; gives the button pressed in QMessageBox's terms.
int execScrollingBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButtons buttons) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* picture = new QLabel(&dialog);
    // The icon the message box itself shows for the kind.
    picture->setPixmap(QMessageBox(icon, {}, {}).iconPixmap());
    picture->setAlignment(Qt::AlignTop);
    auto* view = new QPlainTextEdit(text, &dialog);
    view->setObjectName(QStringLiteral("messageText"));
    view->setReadOnly(true);
    auto* answers =
        new QDialogButtonBox(QDialogButtonBox::StandardButtons(static_cast<int>(buttons)), &dialog);
    QObject::connect(answers, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* button) {
        dialog.done(answers->standardButton(button));
    });
    auto* row = new QHBoxLayout;
    row->addWidget(picture);
    row->addWidget(view, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row, 1);
    layout->addWidget(answers);
    const QSize room = roomOnScreen(parent);
    dialog.resize(std::min(room.width(), 640), std::min(room.height(), 480));
    return dialog.exec();
}

}  // namespace

Dialogs::Answer QtDialogs::message(Kind kind, const QString& text, Buttons buttons,
                                   const QString& caption) {
    const QString title = caption.isEmpty() ? QApplication::applicationName() : caption;
    QMessageBox box(iconOf(kind), title, text, buttonsOf(buttons), parent_);
    const QSize needed = box.sizeHint();
    const QSize room = roomOnScreen(parent_);
    if (needed.width() <= room.width() && needed.height() <= room.height()) {
        return answerOf(box.exec());
    }
    return answerOf(execScrollingBox(parent_, iconOf(kind), title, text, buttonsOf(buttons)));
}

void QtDialogs::errorBox(const QString& text) {
    message(Kind::Error, text, Buttons::Ok, {});
}

std::optional<QString> QtDialogs::inputText(const QString& caption, const QString& prompt,
                                            const QString& initial) {
    bool accepted = false;
    QString text =
        QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, initial, &accepted);
    if (!accepted) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> QtDialogs::openFile(const QString& title, const QString& filter) {
    QFileDialog dialog(parent_, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    applyFileDialogFilter(dialog, filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

std::optional<Dialogs::FileAndField> QtDialogs::openFileWithField(const QString& title,
                                                                  const QString& filter,
                                                                  const QString& fieldLabel,
                                                                  const FileAndField& start) {
    // Qt's own dialog, whose grid takes one more row: the system's dialog has no room for it.
    QFileDialog dialog(parent_, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    applyFileDialogFilter(dialog, filter);
    auto* field = new QLineEdit(start.field, &dialog);
    field->setObjectName(QStringLiteral("fileDialogField"));
    if (!start.path.isEmpty()) {
        dialog.selectFile(start.path);
    }
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(fieldLabel, &dialog), row, 0);
        grid->addWidget(field, row, 1, 1, grid->columnCount() - 1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return FileAndField{dialog.selectedFiles().first(), field->text()};
}

std::optional<QString> QtDialogs::saveFile(const QString& title, const QString& filter,
                                           const QString& fileName) {
    // What becomes of an existing file is the caller's own question (overwrite or append),
    // so the dialog does not ask one of its own first. The file types read as the caller
    // names them, whose names often carry their patterns already.
    QString path = QFileDialog::getSaveFileName(
        parent_, title, fileName, qtNameFilters(filter), nullptr,
        QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}
