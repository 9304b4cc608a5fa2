#pragma once

#include <QDialog>
#include <QTimer>
#include <string>

class Dialogs;
class NewTaskHost;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// TForm2, "新建任务": turns request text into a task, or, in properties mode, shows the
// selected task and lets the user edit its stored request.
class NewTaskDialog : public QDialog {
    Q_OBJECT
  public:
    NewTaskDialog(NewTaskHost& tasks, Dialogs& dialogs, QWidget* parent);

    QPlainTextEdit* mmo1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QLineEdit* edt2 = nullptr;
    QLineEdit* edt3 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QTimer tmr1;
    bool Modified = false;

    void btn2Click();
    // Tolvane handed over another request while the dialog is open.
    void handoffArrived();
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void fillFromSelectedTask();
    // Text that is one http or https address becomes a GET request for it, shown in mmo1.
    void takeAddressAsRequest();
    void chooseFolder();
    // Shows request bytes in mmo1 and remembers them, since the field keeps no CR.
    void showRequest(const std::string& bytes);
    // The request as the field holds it: the bytes shown when it is unchanged, else its text
    // with CR LF header lines.
    std::string requestText() const;

    std::string shownBytes_;
    QString shownText_;

    NewTaskHost& tasks_;
    Dialogs& dialogs_;
    bool properties_;
    bool shownOnce_ = false;
};
