#include "FolderChooser.h"

#include "common/Dialogs.h"
#include "common/FileSystemName.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

FolderChooser::FolderChooser(QLineEdit& target, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), target_(target), dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("下载路径"));
    resize(258, 307);
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QStringLiteral("/"));
    ShellTreeView1 = new QTreeView(this);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setModel(model_);
    ShellTreeView1->setRootIndex(model_->index(QStringLiteral("/")).parent());
    for (int column = 1; column < model_->columnCount(); ++column) {
        ShellTreeView1->hideColumn(column);
    }
    ShellTreeView1->header()->hide();
    btn3 = new QPushButton(QStringLiteral("新建目录"), this);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2 = new QPushButton(QStringLiteral("取消"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    connect(btn1, &QPushButton::clicked, this, &FolderChooser::btn1Click);
    connect(btn3, &QPushButton::clicked, this, &FolderChooser::btn3Click);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btn3, btn1, btn2}) {
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("选择下载目录"), this));
    layout->addWidget(ShellTreeView1);
    layout->addLayout(buttons);

    // The folders on the way to the selection are read in the background, and every batch of
    // them moves the rows below: the selection is brought back into view until the user
    // picks another folder or scrolls.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &FolderChooser::keepSelectionInView);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &FolderChooser::keepSelectionInView);
    ShellTreeView1->installEventFilter(this);
    ShellTreeView1->viewport()->installEventFilter(this);
    connect(ShellTreeView1->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { shown_ = QPersistentModelIndex(); });

    select(target.text().trimmed());
}

void FolderChooser::select(const QString& path) {
    if (!QDir::isAbsolutePath(path)) {
        return;
    }
    // The nearest folder that exists: the field may name one that a download will create.
    QString folder = QDir::cleanPath(path);
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            return;
        }
        folder = parent;
    }
    const QModelIndex index = model_->index(folder);
    if (!index.isValid()) {
        return;
    }
    shown_ = index;
    ShellTreeView1->setCurrentIndex(index);
    keepSelectionInView();
}

bool FolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        shown_ = QPersistentModelIndex();  // the user takes over the tree
    }
    return QDialog::eventFilter(watched, event);
}

void FolderChooser::keepSelectionInView() {
    if (shown_.isValid()) {
        ShellTreeView1->scrollTo(shown_, QAbstractItemView::PositionAtCenter);  // opens its parents
    }
}

QString FolderChooser::selectedPath() const {
    const QModelIndex index = ShellTreeView1->currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

void FolderChooser::btn1Click() {
    const QString path = selectedPath();
    // Tasks hold their paths as GBK text: a folder whose name that cannot hold would be
    // another folder, or none, by the time a download writes into it.
    const bool named = fsname::toQt(fsname::fromQt(path)) == path;
    if (!QDir::isAbsolutePath(path) || !QFileInfo(path).isDir() || !named) {
        dialogs_.message(Dialogs::Kind::Information, QStringLiteral("所选择文件夹不可用"),
                         Dialogs::Buttons::Ok);
        return;
    }
    target_.setText(path);
    accept();
}

void FolderChooser::btn3Click() {
    const QString path = selectedPath();
    if (!QDir::isAbsolutePath(path)) {
        return;
    }
    const QString folder = path + QStringLiteral("/新文件夹");
    if (QDir().mkpath(folder)) {
        dialogs_.message(Dialogs::Kind::Information, QStringLiteral("已经创建新文件夹:") + folder,
                         Dialogs::Buttons::Ok);
    }
}
