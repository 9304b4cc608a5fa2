#include "CaptureStore.h"

#include "ListBusyScope.h"

#include <algorithm>
#include <thread>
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
    return it != rows.end() && it->id == id && !it->removed ? &*it : nullptr;
}

CaptureRow* CaptureStore::find(CaptureList list, RowId id) {
    return const_cast<CaptureRow*>(std::as_const(*this).find(list, id));
}

void CaptureStore::record(CaptureList list, StoreEvent event) {
    std::vector<StoreEvent>& pending = lists_[static_cast<size_t>(list)].pending;
    pending.push_back(event);
    if (pending.size() == 1 && pendingListener_) {
        pendingListener_(list);
    }
}

RowId CaptureStore::append(CaptureList list, CaptureRow row, bool indexAddress) {
    std::lock_guard lock(mutex_);
    return appendLocked(list, std::move(row), indexAddress);
}

RowId CaptureStore::appendLocked(CaptureList list, CaptureRow row, bool indexAddress) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    row.id = nextId_++;
    row.indexed = indexAddress && row.address != nullptr;
    index(rowList, row);
    const RowId id = row.id;
    rowList.rows.push_back(std::move(row));
    record(list, {StoreEvent::Kind::Append, id});
    return id;
}

void CaptureStore::index(RowList& rowList, const CaptureRow& row) {
    if (!row.indexed) {
        return;
    }
    auto [entry, added] = rowList.index.try_emplace(std::string_view(*row.address));
    if (added) {
        entry->second.owner = row.address;
    }
    // Ids ascend from the top of the list; a row that changes its address may be older than
    // the rows already listed under its new one.
    std::vector<RowId>& ids = entry->second.ids;
    ids.insert(std::upper_bound(ids.begin(), ids.end(), row.id), row.id);
}

void CaptureStore::unindex(RowList& rowList, const CaptureRow& row) {
    if (!row.indexed) {
        return;
    }
    auto entry = rowList.index.find(std::string_view(*row.address));
    if (entry == rowList.index.end()) {
        return;
    }
    std::vector<RowId>& ids = entry->second.ids;
    ids.erase(std::lower_bound(ids.begin(), ids.end(), row.id));
    if (ids.empty()) {
        rowList.index.erase(entry);
    }
}

const CaptureRow* CaptureStore::firstWithAddressLocked(CaptureList list,
                                                       std::string_view address) const {
    const RowList& rowList = lists_[static_cast<size_t>(list)];
    auto entry = rowList.index.find(address);
    return entry != rowList.index.end() ? find(list, entry->second.ids.front()) : nullptr;
}

std::optional<RowId> CaptureStore::firstWithAddress(CaptureList list,
                                                    std::string_view address) const {
    std::lock_guard lock(mutex_);
    const CaptureRow* row = firstWithAddressLocked(list, address);
    return row != nullptr ? std::optional<RowId>(row->id) : std::nullopt;
}

std::optional<CaptureRow> CaptureStore::firstRowWithAddress(CaptureList list,
                                                            std::string_view address) const {
    std::lock_guard lock(mutex_);
    const CaptureRow* row = firstWithAddressLocked(list, address);
    return row != nullptr ? std::optional<CaptureRow>(*row) : std::nullopt;
}

void CaptureStore::rebuildCategory(const std::string& typeText) {
    std::lock_guard lock(mutex_);
    clearLocked(CaptureList::Category);
    // Appending may grow the category list only; the whole list is read in place.
    const std::vector<CaptureRow>& all = lists_[static_cast<size_t>(CaptureList::All)].rows;
    for (const CaptureRow& row : all) {
        if (!row.removed && row.caption.find(typeText) != std::string::npos) {
            CaptureRow viewRow;
            viewRow.direction = row.direction;
            viewRow.address = row.address;
            viewRow.data = row.data;
            appendLocked(CaptureList::Category, std::move(viewRow), true);
        }
    }
}

bool CaptureStore::remove(CaptureList list, RowId id) {
    std::lock_guard lock(mutex_);
    return removeLocked(list, id);
}

bool CaptureStore::removeLocked(CaptureList list, RowId id) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    auto it = std::partition_point(rowList.rows.begin(), rowList.rows.end(), byId(id));
    if (it == rowList.rows.end() || it->id != id || it->removed) {
        return false;
    }
    unindex(rowList, *it);
    *it = CaptureRow{};
    it->id = id;
    it->removed = true;
    if (++rowList.removedCount > 1024 && rowList.removedCount * 2 > rowList.rows.size()) {
        std::erase_if(rowList.rows, [](const CaptureRow& row) { return row.removed; });
        rowList.removedCount = 0;
    }
    record(list, {StoreEvent::Kind::Remove, id});
    return true;
}

bool CaptureStore::setNote(CaptureList list, RowId id, std::string note) {
    std::lock_guard lock(mutex_);
    CaptureRow* row = find(list, id);
    if (row == nullptr) {
        return false;
    }
    row->note = std::move(note);
    record(list, {StoreEvent::Kind::Change, id});
    return true;
}

bool CaptureStore::setAddress(CaptureList list, RowId id, std::string address) {
    std::lock_guard lock(mutex_);
    RowList& rowList = lists_[static_cast<size_t>(list)];
    CaptureRow* row = find(list, id);
    if (row == nullptr) {
        return false;
    }
    unindex(rowList, *row);
    row->address = makeSharedText(std::move(address));
    index(rowList, *row);
    record(list, {StoreEvent::Kind::Change, id});
    return true;
}

void CaptureStore::clear(CaptureList list) {
    std::lock_guard lock(mutex_);
    clearLocked(list);
}

void CaptureStore::clearLocked(CaptureList list) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    // A long list takes a while to free: it is let go on a thread of its own, so that
    // neither the window nor the capture waits for it.
    if (rowList.rows.size() > kFreeAsideAbove) {
        auto leftovers =
            std::make_unique<std::pair<std::vector<CaptureRow>, decltype(rowList.index)>>(
                std::move(rowList.rows), std::move(rowList.index));
        std::thread([leftovers = std::move(leftovers)]() mutable { leftovers.reset(); }).detach();
    }
    rowList.index = {};
    rowList.rows = {};
    rowList.removedCount = 0;
    // Nothing before a clear matters to the view any more.
    rowList.pending.clear();
    record(list, {StoreEvent::Kind::Clear, 0});
}

size_t CaptureStore::size(CaptureList list) const {
    std::lock_guard lock(mutex_);
    const RowList& rowList = lists_[static_cast<size_t>(list)];
    return rowList.rows.size() - rowList.removedCount;
}

std::optional<CaptureRow> CaptureStore::row(CaptureList list, RowId id) const {
    std::lock_guard lock(mutex_);
    const CaptureRow* found = find(list, id);
    return found != nullptr ? std::optional<CaptureRow>(*found) : std::nullopt;
}

template <typename Take>
auto CaptureStore::collectLive(CaptureList list, Take take) const {
    std::lock_guard lock(mutex_);
    const RowList& rowList = lists_[static_cast<size_t>(list)];
    std::vector<decltype(take(rowList.rows.front()))> live;
    live.reserve(rowList.rows.size() - rowList.removedCount);
    for (const CaptureRow& row : rowList.rows) {
        if (!row.removed) {
            live.push_back(take(row));
        }
    }
    return live;
}

std::vector<CaptureRow> CaptureStore::rows(CaptureList list) const {
    return collectLive(list, [](const CaptureRow& row) { return row; });
}

std::vector<SharedText> CaptureStore::addresses(CaptureList list) const {
    return collectLive(list, [](const CaptureRow& row) { return row.address; });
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
    const ListBusyScope busy(ListBusy);
    CaptureRow row;
    row.caption = std::move(protocol);
    row.direction = direction;
    row.address = data->PacketText;
    row.note = std::move(length);
    row.data = std::move(data);
    append(CaptureList::All, std::move(row), false);
}
