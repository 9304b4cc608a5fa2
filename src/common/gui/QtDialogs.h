#pragma once

#include "common/Dialogs.h"

class QWidget;

// The dialogs as the user sees them: Qt's message boxes, input dialog and file dialogs,
// each modal to the given parent window. A message too long for a message box on the screen
// (long release notes) is shown in a box that scrolls, with the same icon and buttons.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void setParent(QWidget* parent) { parent_ = parent; }

    Answer message(Kind kind, const QString& text, Buttons buttons,
                   const QString& caption) override;
    void errorBox(const QString& text) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QString> openFile(const QString& title, const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& filter,
                                    const QString& fileName) override;
    std::optional<FileAndField> openFileWithField(const QString& title, const QString& filter,
                                                  const QString& fieldLabel,
                                                  const FileAndField& start = {}) override;

  private:
    QWidget* parent_;
};
