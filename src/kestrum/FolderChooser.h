#pragma once

#include <QDialog>
#include <QPersistentModelIndex>

class Dialogs;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// TForm3: picks the save folder from the file system's folders and can make a new one; the
// choice goes into the new-task dialog's folder field.
class FolderChooser : public QDialog {
    Q_OBJECT
  public:
    FolderChooser(QLineEdit& target, Dialogs& dialogs, QWidget* parent);

    QTreeView* ShellTreeView1 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;

    // Selects the folder at path, or the nearest one above it that exists, with every folder
    // on the way opened and the selection scrolled into view.
    void select(const QString& path);
    QString selectedPath() const;
    void btn1Click();
    void btn3Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void keepSelectionInView();

    QLineEdit& target_;
    Dialogs& dialogs_;
    QFileSystemModel* model_ = nullptr;
    // The folder selected on opening, while the view still follows it.
    QPersistentModelIndex shown_;
};
