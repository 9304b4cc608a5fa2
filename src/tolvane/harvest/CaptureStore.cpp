#include "CaptureStore.h"

#include <algorithm>
#include <utility>

namespace {

auto byId(RowId id) {
    return [id](const CaptureRow& row) { return row.id < id; };
}

}  // namespace

CaptureStore::CaptureStore() = default;

const CaptureRow* CaptureStore::find(CaptureList list, RowId id) const {
    const std::vector<CaptureRow>& rows = lists_[static_cast<size_t>(list)].rows;
    auto it = std::partition_point(rows.begin(), rows.end(), byId(id));
    return it != rows.end() && it->id == id ? &*it : nullptr;
}

void CaptureStore::record(CaptureList list, StoreEvent event) {
    std::vector<StoreEvent>& pending = lists_[static_cast<size_t>(list)].pending;
    pending.push_back(event);
    if (pending.size() == 1 && pendingListener_) {
        pendingListener_(list);
    }
}

RowId CaptureStore::append(CaptureList list, CaptureRow row) {
    std::lock_guard lock(mutex_);
    row.id = nextId_++;
    const RowId id = row.id;
    lists_[static_cast<size_t>(list)].rows.push_back(std::move(row));
    record(list, {StoreEvent::Kind::Append, id});
    return id;
}

bool CaptureStore::remove(CaptureList list, RowId id) {
    std::lock_guard lock(mutex_);
    std::vector<CaptureRow>& rows = lists_[static_cast<size_t>(list)].rows;
    auto it = std::partition_point(rows.begin(), rows.end(), byId(id));
    if (it == rows.end() || it->id != id) {
        return false;
    }
    rows.erase(it);
    record(list, {StoreEvent::Kind::Remove, id});
    return true;
}

void CaptureStore::clear(CaptureList list) {
    std::lock_guard lock(mutex_);
    RowList& rowList = lists_[static_cast<size_t>(list)];
    rowList.rows.clear();
    rowList.rows.shrink_to_fit();
    // Nothing before a clear matters to the view any more.
    rowList.pending.clear();
    record(list, {StoreEvent::Kind::Clear, 0});
}

size_t CaptureStore::size(CaptureList list) const {
    std::lock_guard lock(mutex_);
    return lists_[static_cast<size_t>(list)].rows.size();
}

std::optional<CaptureRow> CaptureStore::row(CaptureList list, RowId id) const {
    std::lock_guard lock(mutex_);
    const CaptureRow* found = find(list, id);
    return found != nullptr ? std::optional<CaptureRow>(*found) : std::nullopt;
}

std::vector<CaptureRow> CaptureStore::rows(CaptureList list) const {
    std::lock_guard lock(mutex_);
    return lists_[static_cast<size_t>(list)].rows;
}

std::vector<StoreEvent> CaptureStore::takeEvents(CaptureList list) {
    std::lock_guard lock(mutex_);
    return std::exchange(lists_[static_cast<size_t>(list)].pending, {});
}

void CaptureStore::setPendingListener(std::function<void(CaptureList)> listener) {
    std::lock_guard lock(mutex_);
    pendingListener_ = std::move(listener);
}

void CaptureStore::appendPacketRow(std::string protocol, const std::string& direction,
                                   LvDataPtr data, std::string length) {
    ListBusy = true;
    CaptureRow row;
    row.caption = std::move(protocol);
    row.direction = direction;
    row.address = data->PacketText;
    row.note = std::move(length);
    row.data = std::move(data);
    append(CaptureList::All, std::move(row));
    ListBusy = false;
}
