#include "SingleLineFields.h"

#include <QEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The field asks its validator about every change before it takes it, and takes the text as
// the validator leaves it: the only place where a paste can be cut before anyone hears of it.
class FirstLineValidator : public QValidator {
  public:
    FirstLineValidator(const QString& text, QObject* parent) : QValidator(parent), last_(text) {}

    State validate(QString& input, int& position) const override {
        if (std::any_of(input.cbegin(), input.cend(), isLineBreak)) {
            const SingleLineFields::Edit edit =
                SingleLineFields::firstLineOnly(last_, input, position);
            input = edit.text;
            position = edit.cursor;
        }
        last_ = input;
        return Acceptable;
    }

  private:
    mutable QString last_;
};

}  // namespace

SingleLineFields::Edit SingleLineFields::firstLineOnly(const QString& before, const QString& after,
                                                       int cursor) {
    // The inserted part lies between what the edit left of the old text at both ends.
    qsizetype head = 0;
    const qsizetype shortest = std::min(before.size(), after.size());
    while (head < shortest && before[head] == after[head]) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < shortest - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const QString inserted = after.mid(head, after.size() - head - tail);
    const auto lineEnd = std::find_if(inserted.cbegin(), inserted.cend(), isLineBreak);
    if (lineEnd == inserted.cend()) {
        return {after, cursor};
    }
    const qsizetype kept = lineEnd - inserted.cbegin();
    return {after.left(head) + inserted.left(kept) + after.right(tail),
            static_cast<int>(head + kept)};
}

void SingleLineFields::follow(QLineEdit* field) {
    if (field->validator() == nullptr) {
        field->setValidator(new FirstLineValidator(field->text(), field));
    }
}

bool SingleLineFields::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            follow(field);
        }
    }
    return QObject::eventFilter(watched, event);
}
