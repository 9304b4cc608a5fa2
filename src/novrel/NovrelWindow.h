#pragma once

#include "Updater.h"

#include <QWidget>

class QCloseEvent;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// novrel's window (TForm1): the log, the progress bar and the two buttons; the hidden mmo2
// shows the file list. The work itself is the Updater's.
class NovrelWindow : public QWidget {
    Q_OBJECT
  public:
    NovrelWindow(const QString& programFolder, Dialogs& dialogs);

    Updater& updater() { return updater_; }

    QPlainTextEdit* mmo1 = nullptr;
    QPlainTextEdit* mmo2 = nullptr;
    QProgressBar* pb1 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

  protected:
    // Closing during a transfer stops it first; the window closes once the operation ended.
    void closeEvent(QCloseEvent* event) override;

  private:
    Updater updater_;
    bool closeWhenIdle_ = false;
};
