#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// "text|*.a|other|*.b" becomes Qt's "text (*.a);;other (*.b)".
QString qtFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        entries << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    }
    return entries.join(QStringLiteral(";;"));
}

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

}  // namespace

Dialogs::Answer QtDialogs::message(Kind kind, const QString& text, Buttons buttons,
                                   const QString& caption) {
    QMessageBox box(iconOf(kind), caption.isEmpty() ? QApplication::applicationName() : caption,
                    text, buttonsOf(buttons), parent_);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Ok:
            return Answer::Ok;
        default:
            return Answer::Cancel;
    }
}

void QtDialogs::errorBox(const QString& text) {
    QMessageBox::critical(parent_, QApplication::applicationName(), text);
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
    QString path = QFileDialog::getOpenFileName(parent_, title, {}, qtFilter(filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> QtDialogs::saveFile(const QString& title, const QString& filter,
                                           const QString& fileName) {
    // What becomes of an existing file is the caller's own question (overwrite or append),
    // so the dialog does not ask one of its own first. The file types read as the caller
    // names them, whose names often carry their patterns already.
    QString path = QFileDialog::getSaveFileName(
        parent_, title, fileName, qtFilter(filter), nullptr,
        QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}
