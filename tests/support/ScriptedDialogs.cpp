#include "ScriptedDialogs.h"

namespace {

template <typename T>
std::optional<T> next(std::deque<std::optional<T>>& script) {
    if (script.empty()) {
        return std::nullopt;
    }
    std::optional<T> value;
    value.swap(script.front());
    script.pop_front();
    return value;
}

Dialogs::Answer firstButton(Dialogs::Buttons buttons) {
    return buttons == Dialogs::Buttons::Ok || buttons == Dialogs::Buttons::OkCancel
               ? Dialogs::Answer::Ok
               : Dialogs::Answer::Yes;
}

}  // namespace

Dialogs::Answer ScriptedDialogs::message(Kind kind, const QString& text, Buttons buttons,
                                         const QString&) {
    messages.push_back({kind, text, buttons});
    if (whileOpen) {
        whileOpen(Shown(messages.back()));  // a copy: a nested message may move the vector
    }
    if (answers.empty()) {
        return firstButton(buttons);
    }
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedDialogs::errorBox(const QString& text) {
    errors.push_back(text);
}

std::optional<QString> ScriptedDialogs::inputText(const QString&, const QString& prompt,
                                                  const QString&) {
    prompts.push_back(prompt);
    return next(inputs);
}

std::optional<QString> ScriptedDialogs::openFile(const QString& title, const QString& filter) {
    prompts.push_back(title);
    fileFilters.push_back(filter);
    return next(files);
}

std::optional<QString> ScriptedDialogs::saveFile(const QString& title, const QString& filter,
                                                 const QString&) {
    prompts.push_back(title);
    fileFilters.push_back(filter);
    return next(files);
}

std::optional<Dialogs::FileAndField> ScriptedDialogs::openFileWithField(const QString& title,
                                                                        const QString& filter,
                                                                        const QString& fieldLabel,
                                                                        const FileAndField& start) {
    fieldLabels.push_back(fieldLabel);
    fieldStarts.push_back(start);
    QString field;
    if (!fileFields.empty()) {
        field = fileFields.front();
        fileFields.pop_front();
    }
    std::optional<QString> path = openFile(title, filter);
    return path ? std::optional<FileAndField>(FileAndField{*path, field}) : std::nullopt;
}
