#pragma once

#include <QString>
#include <optional>

// Every message box, question, text input and file dialog of the suite goes through this
// interface, so that tests can answer them from a script.
class Dialogs {
  public:
    enum class Kind { Warning, Error, Information, Question };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Dialogs() = default;

    virtual Answer message(Kind kind, const QString& text, Buttons buttons,
                           const QString& caption = {}) = 0;

    // The error box that ends a command which failed with the error's own text.
    virtual void errorBox(const QString& text) = 0;

    // The text entered, or nothing when the user cancelled.
    virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                             const QString& initial) = 0;

    // In a filter, the pattern of the files the user may run, whatever their names.
    static constexpr const char* kExecutablePattern = "<executable>";

    // The chosen path, or nothing when the user cancelled. filter takes the form
    // "description|pattern|description|pattern".
    virtual std::optional<QString> openFile(const QString& title, const QString& filter) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& filter,
                                            const QString& fileName) = 0;

    // A file to open, with one line of text under the file list that the user may fill in.
    struct FileAndField {
        QString path;
        QString field;
    };
    // start, when it names a file, is what the dialog shows chosen and typed when it opens.
    virtual std::optional<FileAndField> openFileWithField(const QString& title,
                                                          const QString& filter,
                                                          const QString& fieldLabel,
                                                          const FileAndField& start = {}) {
        (void)fieldLabel;
        (void)start;
        std::optional<QString> path = openFile(title, filter);
        return path ? std::optional<FileAndField>(FileAndField{*path, {}}) : std::nullopt;
    }
};
