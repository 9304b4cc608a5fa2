#pragma once

#include <QDialog>

class ProfileFile;
class QLabel;

// The About box: reads the installed version each time it is created, and is destroyed
// when closed, so the next one shows the version afresh.
class AboutBox : public QDialog {
    Q_OBJECT
  public:
    AboutBox(const ProfileFile* settings, QWidget* parent);

    QLabel* Version = nullptr;
};
