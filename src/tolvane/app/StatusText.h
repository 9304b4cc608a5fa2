#pragma once

#include <QLabel>

// A text of the status bar that gives way when the bar runs short of room (a narrow window
// while a file is read, say): it may shrink to nothing, shows as much of its text as fits
// with "…" at the cut, and the whole text as its tip. Without it the bar's panels would be
// drawn over each other.
class StatusText : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QString shownText() const;
};
