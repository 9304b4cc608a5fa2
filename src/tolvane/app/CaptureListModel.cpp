#include "CaptureListModel.h"

#include "common/GbkCodec.h"
#include "tolvane/capture/FrameText.h"
#include "tolvane/harvest/FileTypeCatalogue.h"

#include <QColor>

#include <QTimer>

CaptureListModel::CaptureListModel(CaptureStore& store, CaptureList list, QStringList captions,
                                   QObject* parent)
    : QAbstractTableModel(parent), store_(store), list_(list), captions_(std::move(captions)) {}

QModelIndex CaptureListModel::index(int row, int column, const QModelIndex& parent) const {
    return !parent.isValid() && holds(row, column) ? createIndex(row, column) : QModelIndex();
}

Qt::ItemFlags CaptureListModel::flags(const QModelIndex& index) const {
    // As the table model answers: no row has children, and a row of this model is enabled and
    // selectable.
    if (!index.isValid()) {
        return {};
    }
    Qt::ItemFlags flags = Qt::ItemNeverHasChildren;
    if (index.model() == this) {
        flags |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    return flags;
}

int CaptureListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_.size();
}

int CaptureListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QString CaptureListModel::cell(const CaptureRowView& row, int column) const {
    auto text = [](std::string_view bytes) { return gbk::decode(bytes); };
    if (list_ == CaptureList::Category) {
        return column == 0 ? text(row.direction) : (row.address ? text(*row.address) : QString());
    }
    switch (column) {
        case 0:
            return text(row.caption);
        case 1:
            return text(row.direction);
        case 2:
            return row.address ? text(*row.address) : QString();
        default:
            return text(row.note);
    }
}

bool CaptureListModel::drawnRed(const CaptureRowView& row) {
    // Video and audio rows, and every .flv address, stand out in red.
    if (Catalogue::isVideoAudio(row.caption)) {
        return true;
    }
    if (!row.address || row.address->size() < 4) {
        return false;
    }
    return gbk::asciiLower(row.address->substr(row.address->size() - 4)) == ".flv";
}

QVariant CaptureListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    QVariant value;
    if (role == Qt::DisplayRole) {
        store_.visit(list_, idAt(index.row()),
                     [&](const CaptureRowView& row) { value = cell(row, index.column()); });
    } else if (role == Qt::ForegroundRole && list_ == CaptureList::All) {
        store_.visit(list_, idAt(index.row()), [&](const CaptureRowView& row) {
            if (drawnRed(row)) {
                value = QColor(255, 0, 0);
            }
        });
    }
    return value;
}

QVariant CaptureListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < captions_.size()) {
        return captions_[section];
    }
    return {};
}

void CaptureListModel::setCaption(int column, const QString& caption) {
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void CaptureListModel::schedule() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!scheduled_) {
                scheduled_ = true;
                QTimer::singleShot(kBatchDelayMs, this, &CaptureListModel::flush);
            }
        },
        Qt::QueuedConnection);
}

void CaptureListModel::applyAppends(std::vector<RowId>& appended) {
    if (appended.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(appended.size()) - 1);
    for (const RowId id : appended) {
        shown_.append(id);
    }
    endInsertRows();
    appended.clear();
}

void CaptureListModel::flush() {
    scheduled_ = false;
    std::vector<RowId> appended;
    for (const StoreEvent& event : store_.takeEvents(list_)) {
        switch (event.kind) {
            case StoreEvent::Kind::Append:
                appended.push_back(event.id);
                break;
            case StoreEvent::Kind::Remove: {
                applyAppends(appended);
                const int row = rowOf(event.id);
                if (row >= 0) {
                    beginRemoveRows({}, row, row);
                    shown_.remove(event.id);
                    endRemoveRows();
                }
                break;
            }
            case StoreEvent::Kind::Change: {
                applyAppends(appended);
                const int row = rowOf(event.id);
                if (row >= 0) {
                    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                }
                break;
            }
            case StoreEvent::Kind::Clear:
                appended.clear();
                beginResetModel();
                shown_.clear();
                endResetModel();
                break;
        }
    }
    applyAppends(appended);
}
