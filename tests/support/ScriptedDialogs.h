#pragma once

#include "common/Dialogs.h"
#include "common/Shell.h"

#include <QString>
#include <deque>
#include <functional>
#include <vector>

// Records every dialog the program asks for and answers from a script; an unscripted
// question gets the first button's answer, an unscripted file dialog is cancelled.
class ScriptedDialogs : public Dialogs {
  public:
    struct Shown {
        Kind kind;
        QString text;
        Buttons buttons;
    };

    std::vector<Shown> messages;
    std::vector<QString> errors;
    std::vector<QString> prompts;
    std::vector<QString> fileFilters;  // of each file dialog, in the interface's form
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> inputs;
    std::deque<std::optional<QString>> files;
    // What the user typed in the field of each file dialog that has one; empty when unscripted.
    std::deque<QString> fileFields;
    std::vector<QString> fieldLabels;
    // What each dialog with a field showed chosen and typed when it opened.
    std::vector<FileAndField> fieldStarts;
    // Runs while a message is "open", after it was recorded and before it is answered: a
    // test lets events run here as they would under a real box.
    std::function<void(const Shown&)> whileOpen;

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
};

// Records what the program asked the desktop to open or start, and does neither.
class RecordingShell : public Shell {
  public:
    std::vector<QUrl> opened;
    std::vector<QString> started;
    std::vector<QStringList> arguments;     // of each start
    std::vector<QStringList> environments;  // what each start added to the environment

    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    bool startProgram(const QString& program, const QStringList& args) override {
        return startProgramWith(program, args, {});
    }
    bool startProgramWith(const QString& program, const QStringList& args,
                          const QStringList& environment) override {
        started.push_back(program);
        arguments.push_back(args);
        environments.push_back(environment);
        return true;
    }
};
