#include "TaskListModel.h"

#include "common/GbkCodec.h"

#include <QApplication>
#include <QStyle>

TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {
    QStyle* style = QApplication::style();
    stateIcons_ = {style->standardIcon(QStyle::SP_MediaPlay),
                   style->standardIcon(QStyle::SP_MediaPause),
                   style->standardIcon(QStyle::SP_DialogApplyButton),
                   style->standardIcon(QStyle::SP_DialogCancelButton)};
}

int TaskListModel::add(std::unique_ptr<TaskRecord> record, std::string urlCell) {
    if (list_.FindLV(record->SavePath) >= 0) {
        return -1;
    }
    beginInsertRows({}, list_.count(), list_.count());
    const int row = list_.add(std::move(record), std::move(urlCell));
    endInsertRows();
    return row;
}

void TaskListModel::addSaved(std::vector<SavedTask> tasks) {
    beginResetModel();
    for (SavedTask& task : tasks) {
        list_.add(std::move(task.record), std::move(task.urlCell), std::move(task.sizeCell));
    }
    endResetModel();
}

void TaskListModel::remove(int row) {
    beginRemoveRows({}, row, row);
    list_.remove(row);
    endRemoveRows();
}

void TaskListModel::rowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, kUrl));
}

void TaskListModel::refreshProgress() {
    // One notice for the span of downloading rows: the view repaints what it shows.
    int first = -1;
    int last = -1;
    for (int row = 0; row < list_.count(); ++row) {
        if (list_.state(row) == kDownloading) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    if (first >= 0) {
        emit dataChanged(index(first, kDone), index(last, kPercent), {Qt::DisplayRole});
    }
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.count();
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kUrl + 1;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.count()) {
        return {};
    }
    if (role == Qt::DecorationRole && index.column() == kName) {
        switch (list_.state(index.row())) {
            case kDownloading:
                return stateIcons_[0];
            case kPaused:
                return stateIcons_[1];
            case kFinished:
                return stateIcons_[2];
            case kFailed:
                return stateIcons_[3];
            default:
                return {};
        }
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    const TaskCells cells = list_.cells(index.row());
    const std::string* texts[] = {&cells.caption, &cells.size,  &cells.done,
                                  &cells.percent, &cells.speed, &cells.url};
    return gbk::decode(*texts[index.column()]);
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const captions[] = {"文件名", "大小", "完成数", "百分比", "速度", "URL"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > kUrl) {
        return {};
    }
    return QString::fromUtf8(captions[section]);
}
