#include "CaptureListModel.h"

#include "common/GbkCodec.h"
#include "tolvane/capture/FrameText.h"
#include "tolvane/harvest/FileTypeCatalogue.h"

#include <QColor>

#include <QTimer>

#include <algorithm>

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
    if (role == Qt::DisplayRole) {
        return shownRow(index.row()).cells.value(index.column());
    }
    if (role == Qt::ForegroundRole && list_ == CaptureList::All && shownRow(index.row()).red) {
        return QColor(255, 0, 0);
    }
    return {};
}

const CaptureListModel::ShownRow& CaptureListModel::shownRow(int row) const {
    // A view asks for each cell and each role apart, one row after another down the rows it
    // shows: those rows are read from the store together, so a capture that holds the store's
    // lock most of the time keeps the view waiting once, not once a question.
    const int cachedEnd = readFirst_ + static_cast<int>(read_.size());
    if (row < readFirst_ || row >= cachedEnd) {
        std::vector<RowId> ids;
        idsAt(row, std::min(row + kRowsReadTogether, rowCount()) - 1, ids);
        readFirst_ = row;
        read_.assign(ids.size(), {});
        std::vector<bool> found(ids.size(), false);
        store_.visitEach(list_, ids, [&](size_t i, const CaptureRowView& view) {
            for (int column = 0; column < captions_.size(); ++column) {
                read_[i].cells << cell(view, column);
            }
            read_[i].red = drawnRed(view);
            found[i] = true;
        });
        // A row read waits for its removal one batch at most, so only rows never removed
        // could fill this; it then starts over.
        if (lastRead_.size() > 64 * kRowsReadTogether) {
            lastRead_.clear();
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            if (found[i]) {
                lastRead_[ids[i]] = read_[i];
            } else if (auto last = lastRead_.find(ids[i]); last != lastRead_.end()) {
                read_[i] = last->second;
            }
        }
    }
    return read_[row - readFirst_];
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

void CaptureListModel::applyRemovals(std::vector<RowId>& removed) {
    if (removed.empty()) {
        return;
    }
    std::sort(removed.begin(), removed.end());
    for (const RowId id : removed) {
        lastRead_.erase(id);
    }
    std::vector<int> rows;
    rows.reserve(removed.size());
    for (const RowId id : removed) {
        rows.push_back(rowOf(id));  // ascending, as the ids are
    }
    if (rows.back() - rows.front() + 1 == static_cast<int>(rows.size())) {
        // Neighbours (the oldest rows of a bounded list, say) leave in one step.
        beginRemoveRows({}, rows.front(), rows.back());
        for (const RowId id : removed) {
            shown_.remove(id);
        }
        read_.clear();
        endRemoveRows();
    } else {
        // Rows that go here and there (requests replacing older ones) leave in one change of
        // the layout: the views would otherwise move their per-row state once for each row.
        // Only the rows that stay keep their place in a selection. No column moves, and the
        // hint saying so spares the row header a walk over every row.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::HorizontalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            const auto gone = std::lower_bound(rows.begin(), rows.end(), index.row());
            after << (gone != rows.end() && *gone == index.row()
                          ? QModelIndex()
                          : createIndex(index.row() - static_cast<int>(gone - rows.begin()),
                                        index.column()));
        }
        for (const RowId id : removed) {
            shown_.remove(id);
        }
        read_.clear();
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::HorizontalSortHint);
    }
    removed.clear();
}

void CaptureListModel::flush() {
    scheduled_ = false;
    read_.clear();  // the rows read may have changed since
    // Shown rows that go and rows that come at the end commute, so each batch takes one step
    // for each: the view's work then depends on the batch, not on the list's length.
    std::vector<RowId> appended;
    std::vector<RowId> removed;
    for (const StoreEvent& event : store_.takeEvents(list_)) {
        switch (event.kind) {
            case StoreEvent::Kind::Append:
                appended.push_back(event.id);
                break;
            case StoreEvent::Kind::Remove:
                // A row appended in this batch is not shown yet: it just does not come.
                if (!appended.empty() && event.id >= appended.front()) {
                    const auto it = std::lower_bound(appended.begin(), appended.end(), event.id);
                    if (it != appended.end() && *it == event.id) {
                        appended.erase(it);
                    }
                } else if (rowOf(event.id) >= 0) {
                    removed.push_back(event.id);
                }
                break;
            case StoreEvent::Kind::Change: {
                // A row still to come is read whole when it comes.
                applyRemovals(removed);
                const int row = rowOf(event.id);
                if (row >= 0) {
                    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                }
                break;
            }
            case StoreEvent::Kind::Clear:
                appended.clear();
                removed.clear();
                beginResetModel();
                shown_.clear();
                read_.clear();
                lastRead_.clear();
                endResetModel();
                break;
        }
    }
    applyRemovals(removed);
    applyAppends(appended);
}
