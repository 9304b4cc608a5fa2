#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// A single-line field keeps only the first line of a paste or a drop, as a single-line edit
// of the desktop does; what stood before and after the insertion stays. Installed on the
// application, it looks after every QLineEdit of every window, also those made later.
class SingleLineFields : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    struct Edit {
        QString text;
        int cursor;
    };

    // The field's text after an edit, with the inserted part cut at its first line break.
    // before is the text before the edit, after the text the edit left, cursor the position
    // the edit left the cursor at.
    static Edit firstLineOnly(const QString& before, const QString& after, int cursor);

    // Follows one field (done for every field when installed on the application). A field
    // that checks its input with a validator of its own is left to it.
    static void follow(QLineEdit* field);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
