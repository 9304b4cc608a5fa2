#include "CaptureStore.h"

#include "ListBusyScope.h"
#include "common/ShortTextKey.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace {

template <typename Row>
auto byId(RowId id) {
    return [id](const Row& row) { return row.id < id; };
}

// A note that is a number as the decimal form writes it; other notes are kept as text.
std::optional<int32_t> numberNote(const std::string& note) {
    int32_t value = 0;
    const char* end = note.data() + note.size();
    const auto [stop, error] = std::from_chars(note.data(), end, value);
    if (note.empty() || error != std::errc() || stop != end || std::to_string(value) != note) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

CaptureStore::CaptureStore() = default;

uint32_t CaptureStore::Labels::number(std::string_view text, size_t limit) {
    // There are a handful of captions and two directions: a look along the list finds them
    // sooner than hashing the text.
    const Head head{text.size(), shortTextKey(text), shortTextTail(text)};
    for (size_t i = 0; i < heads.size(); ++i) {
        if (heads[i] == head && (text.size() <= 16 || texts[i] == text)) {
            return static_cast<uint32_t>(i);
        }
    }
    auto [entry, added] =
        numbers.try_emplace(std::string(text), static_cast<uint32_t>(texts.size()));
    if (added) {
        if (texts.size() >= limit) {
            numbers.erase(entry);
            throw std::length_error("too many distinct captions or directions");
        }
        texts.emplace_back(text);
        if (heads.size() < kLookedAlong) {
            heads.push_back(head);
        }
    }
    return entry->second;
}

const CaptureStore::StoredRow* CaptureStore::find(CaptureList list, RowId id) const {
    const std::deque<StoredRow>& rows = lists_[static_cast<size_t>(list)].rows;
    auto it = std::partition_point(rows.begin(), rows.end(), byId<StoredRow>(id));
    return it != rows.end() && it->id == id && (it->flags & kRemoved) == 0 ? &*it : nullptr;
}

CaptureStore::StoredRow* CaptureStore::find(CaptureList list, RowId id) {
    return const_cast<StoredRow*>(std::as_const(*this).find(list, id));
}

CaptureRowView CaptureStore::viewOf(const StoredRow& row) const {
    CaptureRowView view;
    view.id = row.id;
    view.caption = captions_.texts[row.caption];
    view.direction = directions_.texts[row.direction];
    if (row.address != TextArena::kNone) {
        view.address = texts_.view(row.address);
    }
    if ((row.flags & kNumberNote) != 0) {
        view.note = std::to_string(static_cast<int32_t>(row.link));
    } else if ((row.flags & kTextNote) != 0) {
        view.note = notes_.at(row.id);
    }
    if (row.record == 0) {
        return view;
    }
    if ((row.flags & kAddressIsPayload) != 0) {
        view.data = LvDataView{endpointTexts_.view(row.record), *view.address};
    } else {
        const Record& record = records_[row.record - 1];
        view.data = LvDataView{endpointTexts_.view(record.endpoint), texts_.view(record.payload)};
    }
    return view;
}

CaptureRow CaptureStore::copyOf(const CaptureRowView& view) {
    CaptureRow row{
        view.id, std::string(view.caption), std::string(view.direction), nullptr, view.note,
        nullptr};
    if (view.address) {
        row.address = makeSharedText(std::string(*view.address));
    }
    if (view.data) {
        row.data = std::make_shared<const LvData>(
            LvData{std::string(view.data->Endpoint),
                   view.data->PacketText.data() == (view.address ? view.address->data() : nullptr)
                       ? row.address
                       : makeSharedText(std::string(view.data->PacketText))});
    }
    return row;
}

void CaptureStore::record(CaptureList list, StoreEvent event) {
    std::vector<StoreEvent>& pending = lists_[static_cast<size_t>(list)].pending;
    pending.push_back(event);
    if (pending.size() == 1 && pendingListener_) {
        pendingListener_(list);
    }
}

TextArena::Ref CaptureStore::keepAddress(const SharedText& address) {
    if (address != lastAddress_) {
        lastAddressRef_ = texts_.add(*address);
        lastAddress_ = address;
    }
    return lastAddressRef_;
}

TextArena::Ref CaptureStore::keepEndpoint(std::string_view endpoint) {
    // The frames of one connection often follow each other: the last endpoint is looked at
    // before the index. The index lists each endpoint under its text's own reference, so a
    // look-up reads the slot and the text and nothing between them.
    if (lastEndpoint_ != TextArena::kNone && endpointTexts_.view(lastEndpoint_) == endpoint) {
        return lastEndpoint_;
    }
    auto textOf = [this](TextArena::Ref ref) { return endpointTexts_.view(ref); };
    const AddressIndex::Key key(endpoint);
    lastEndpoint_ = endpointRefs_.find(key, textOf);
    if (lastEndpoint_ == TextArena::kNone) {
        lastEndpoint_ = endpointTexts_.add(endpoint);
        endpointRefs_.assign(key, lastEndpoint_, textOf);
    }
    return lastEndpoint_;
}

TextArena::Ref CaptureStore::keepAddress(std::string_view address) {
    if (lastAddressTextRef_ == TextArena::kNone || texts_.view(lastAddressTextRef_) != address) {
        lastAddressTextRef_ = texts_.add(address);
    }
    return lastAddressTextRef_;
}

uint32_t CaptureStore::newRecord(const Record& record) {
    // The place of a record whose rows have all gone is taken again, so a list that keeps its
    // size while requests replace each other keeps its records' size too.
    if (!freeRecords_.empty()) {
        const uint32_t number = freeRecords_.back();
        freeRecords_.pop_back();
        records_[number - 1] = record;
        return number;
    }
    records_.push_back(record);
    return static_cast<uint32_t>(records_.size());
}

uint32_t CaptureStore::keepRecord(const LvDataPtr& data) {
    if (data != lastRecord_) {
        // Each record has a copy of its own: it gives the text back when its last row goes.
        forgetLastRecord();
        lastRecordNumber_ =
            newRecord(Record{data->PacketText ? texts_.add(*data->PacketText) : TextArena::kNone,
                             keepEndpoint(data->Endpoint), 0});
        lastRecord_ = data;
    }
    ++records_[lastRecordNumber_ - 1].rows;
    return lastRecordNumber_;
}

uint32_t CaptureStore::keepRecord(const RecordTexts& texts) {
    if (texts.payloadNumber != lastPayloadNumber_) {
        forgetLastRecord();
        lastRecordNumber_ =
            newRecord(Record{texts_.add(texts.payload), keepEndpoint(texts.endpoint), 0});
        lastPayloadNumber_ = texts.payloadNumber;
    }
    ++records_[lastRecordNumber_ - 1].rows;
    return lastRecordNumber_;
}

void CaptureStore::forgetLastRecord() {
    lastRecord_ = nullptr;
    lastPayloadNumber_ = 0;
    lastRecordNumber_ = 0;
}

void CaptureStore::setNumberNote(StoredRow& row, int32_t number) {
    row.link = static_cast<uint32_t>(number);
    row.flags |= kNumberNote;
}

void CaptureStore::keepNote(StoredRow& row, std::string note) {
    if ((row.flags & kTextNote) != 0) {
        notes_.erase(row.id);
    }
    row.flags &= ~(kNumberNote | kTextNote);
    if (const std::optional<int32_t> number = numberNote(note);
        number && (row.flags & kIndexed) == 0) {
        setNumberNote(row, *number);
    } else if (!note.empty()) {
        notes_[row.id] = std::move(note);
        row.flags |= kTextNote;
    }
}

RowId CaptureStore::append(CaptureList list, const CaptureRow& row, bool indexAddress) {
    std::lock_guard lock(mutex_);
    return appendLocked(list, row, indexAddress);
}

CaptureStore::StoredRow CaptureStore::labelledRow(std::string_view caption,
                                                  std::string_view direction) {
    StoredRow stored;
    stored.caption = static_cast<uint16_t>(captions_.number(caption, UINT16_MAX));
    stored.direction = static_cast<uint8_t>(directions_.number(direction, UINT8_MAX));
    stored.id = nextId_++;
    return stored;
}

RowId CaptureStore::append(CaptureList list, const AddressRow& row) {
    std::lock_guard lock(mutex_);
    return appendLocked(list, row, row.address);
}

RowId CaptureStore::appendLocked(CaptureList list, const AddressRow& row,
                                 const AddressIndex::Key& key) {
    StoredRow stored = labelledRow(row.caption, row.direction);
    stored.address = keepAddress(row.address);
    stored.record = row.record.payloadNumber != 0 ? keepRecord(row.record) : 0;
    stored.flags |= kIndexed;
    return appendStored(list, stored, &key);
}

RowId CaptureStore::appendLocked(CaptureList list, const CaptureRow& row, bool indexAddress) {
    StoredRow stored = labelledRow(row.caption, row.direction);
    if (row.data && row.address && row.address == row.data->PacketText) {
        stored.address = keepAddress(row.address);
        stored.record = keepEndpoint(row.data->Endpoint);
        stored.flags |= kAddressIsPayload;
    } else {
        stored.address = row.address ? keepAddress(row.address) : TextArena::kNone;
        stored.record = row.data ? keepRecord(row.data) : 0;
    }
    if (indexAddress && row.address) {
        stored.flags |= kIndexed;
    }
    keepNote(stored, row.note);
    return appendStored(list, stored);
}

RowId CaptureStore::appendStored(CaptureList list, StoredRow row, const AddressIndex::Key* key) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    rowList.rows.push_back(row);
    link(rowList, static_cast<uint32_t>(rowList.rows.size() - 1), key);
    record(list, {StoreEvent::Kind::Append, row.id});
    return row.id;
}

auto CaptureStore::keyOf(const RowList& rowList) const {
    return
        [this, &rowList](uint32_t value) { return texts_.view(rowList.rows[value - 1].address); };
}

void CaptureStore::link(RowList& rowList, uint32_t position, const AddressIndex::Key* key) {
    StoredRow& row = rowList.rows[position];
    if ((row.flags & kIndexed) == 0) {
        return;
    }
    const AddressIndex::Key address = key != nullptr ? *key : texts_.view(row.address);
    const uint32_t last = rowList.index.findOrAdd(address, position + 1, keyOf(rowList));
    if (last == 0) {
        row.link = position + 1;  // a ring of one
        return;
    }
    // The ring runs from the top down; a row that changes its address may be older than the
    // rows already listed under its new one.
    std::deque<StoredRow>& rows = rowList.rows;
    uint32_t before = last;
    if (rows[last - 1].id < row.id) {
        rowList.index.assign(address, position + 1, keyOf(rowList));
    } else {
        while (rows[rows[before - 1].link - 1].id < row.id) {
            before = rows[before - 1].link;
        }
    }
    row.link = rows[before - 1].link;
    rows[before - 1].link = position + 1;
}

void CaptureStore::unlink(RowList& rowList, uint32_t position) {
    std::deque<StoredRow>& rows = rowList.rows;
    StoredRow& row = rows[position];
    if ((row.flags & kIndexed) == 0) {
        return;
    }
    const AddressIndex::Key address = texts_.view(row.address);
    const uint32_t last = rowList.index.find(address, keyOf(rowList));
    if (row.link == position + 1) {
        rowList.index.erase(address, keyOf(rowList));
        return;
    }
    uint32_t before = last;
    while (rows[before - 1].link != position + 1) {
        before = rows[before - 1].link;
    }
    rows[before - 1].link = row.link;
    if (last == position + 1) {
        rowList.index.assign(address, before, keyOf(rowList));
    }
}

void CaptureStore::reindex(RowList& rowList) {
    rowList.index.clear();
    for (size_t position = 0; position < rowList.rows.size(); ++position) {
        link(rowList, static_cast<uint32_t>(position));
    }
}

uint32_t CaptureStore::firstWithAddressLocked(CaptureList list,
                                              const AddressIndex::Key& address) const {
    const RowList& rowList = lists_[static_cast<size_t>(list)];
    const uint32_t last = rowList.index.find(address, keyOf(rowList));
    return last != 0 ? rowList.rows[last - 1].link : 0;
}

std::optional<RowId> CaptureStore::firstWithAddress(CaptureList list,
                                                    std::string_view address) const {
    std::lock_guard lock(mutex_);
    const uint32_t first = firstWithAddressLocked(list, address);
    return first != 0 ? std::optional<RowId>(lists_[static_cast<size_t>(list)].rows[first - 1].id)
                      : std::nullopt;
}

std::optional<CaptureRow> CaptureStore::firstRowWithAddress(CaptureList list,
                                                            std::string_view address) const {
    std::lock_guard lock(mutex_);
    const uint32_t first = firstWithAddressLocked(list, address);
    return first != 0 ? std::optional<CaptureRow>(
                            copyOf(viewOf(lists_[static_cast<size_t>(list)].rows[first - 1])))
                      : std::nullopt;
}

bool CaptureStore::listsAddress(CaptureList list, std::string_view address) const {
    std::lock_guard lock(mutex_);
    const RowList& rowList = lists_[static_cast<size_t>(list)];
    return rowList.index.find(address, keyOf(rowList)) != 0;
}

std::optional<RowId> CaptureStore::appendDeduplicated(CaptureList list, const AddressRow& row,
                                                      bool replaceOlder) {
    std::lock_guard lock(mutex_);
    return appendDeduplicatedLocked(list, row, row.address, replaceOlder);
}

std::optional<RowId> CaptureStore::appendDeduplicatedLocked(CaptureList list, const AddressRow& row,
                                                            const AddressIndex::Key& key,
                                                            bool replaceOlder) {
    if (const uint32_t older = firstWithAddressLocked(list, key); older != 0) {
        if (!replaceOlder) {
            return std::nullopt;
        }
        removeAt(list, older - 1);
    }
    return appendLocked(list, row, key);
}

void CaptureStore::rebuildCategory(const std::string& typeText) {
    std::lock_guard lock(mutex_);
    clearLocked(CaptureList::Category);
    // The category rows share the whole list's texts; appending grows the category list only.
    for (StoredRow& row : lists_[static_cast<size_t>(CaptureList::All)].rows) {
        if ((row.flags & kRemoved) == 0 &&
            captions_.texts[row.caption].find(typeText) != std::string::npos) {
            StoredRow viewRow = row;
            if ((row.flags & kAddressIsPayload) != 0) {
                row.flags |= kKeepsText;  // its payload is shown by the copy too
            }
            viewRow.id = nextId_++;
            viewRow.caption = static_cast<uint16_t>(captions_.number({}, UINT16_MAX));
            viewRow.flags &= kAddressIsPayload | kKeepsText;
            if (row.address != TextArena::kNone) {
                viewRow.flags |= kIndexed | ((row.flags & kIndexed) == 0 ? kKeepsText : 0);
            }
            if (row.record != 0 && (row.flags & kAddressIsPayload) == 0) {
                ++records_[row.record - 1].rows;
            }
            appendStored(CaptureList::Category, viewRow);
        }
    }
}

bool CaptureStore::remove(CaptureList list, RowId id) {
    std::lock_guard lock(mutex_);
    return removeLocked(list, id);
}

bool CaptureStore::removeLocked(CaptureList list, RowId id) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    auto it = std::partition_point(rowList.rows.begin(), rowList.rows.end(), byId<StoredRow>(id));
    if (it == rowList.rows.end() || it->id != id || (it->flags & kRemoved) != 0) {
        return false;
    }
    removeAt(list, static_cast<uint32_t>(it - rowList.rows.begin()));
    return true;
}

void CaptureStore::removeAt(CaptureList list, uint32_t position) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    StoredRow& row = rowList.rows[position];
    const RowId id = row.id;
    unlink(rowList, position);
    dropTexts(row);
    if ((row.flags & kTextNote) != 0) {
        notes_.erase(id);
    }
    row = StoredRow{};
    row.id = id;
    row.flags = kRemoved;
    if (++rowList.removedCount > 1024 && rowList.removedCount * 2 > rowList.rows.size()) {
        std::erase_if(rowList.rows,
                      [](const StoredRow& stored) { return (stored.flags & kRemoved) != 0; });
        rowList.removedCount = 0;
        rowList.firstShown = 0;
        reindex(rowList);
    }
    record(list, {StoreEvent::Kind::Remove, id});
}

bool CaptureStore::setNote(CaptureList list, RowId id, std::string note) {
    std::lock_guard lock(mutex_);
    StoredRow* row = find(list, id);
    if (row == nullptr) {
        return false;
    }
    keepNote(*row, std::move(note));
    record(list, {StoreEvent::Kind::Change, id});
    return true;
}

bool CaptureStore::setAddress(CaptureList list, RowId id, std::string address) {
    std::lock_guard lock(mutex_);
    RowList& rowList = lists_[static_cast<size_t>(list)];
    if (find(list, id) == nullptr) {
        return false;
    }
    const auto position = static_cast<uint32_t>(
        std::partition_point(rowList.rows.begin(), rowList.rows.end(), byId<StoredRow>(id)) -
        rowList.rows.begin());
    StoredRow& row = rowList.rows[position];
    unlink(rowList, position);
    if ((row.flags & kAddressIsPayload) != 0) {
        // The payload text stays as it was; it gets a record of its own. Copies of the row in
        // the other list, indexed or not, still show that text as their address and never give
        // it back, so neither does the record: it counts one holder that never goes, and the
        // text lives until both lists are emptied.
        row.record = newRecord(Record{row.address, row.record, 2});
        row.flags &= ~kAddressIsPayload;
        row.flags |= kKeepsText;  // an unindexed copy may still show it
    } else if (ownsAddress(row) && !heldByAnother(row.address)) {
        releaseText(row.address);
    }
    row.address = texts_.add(address);
    link(rowList, position);
    record(list, {StoreEvent::Kind::Change, id});
    return true;
}

void CaptureStore::clear(CaptureList list) {
    std::lock_guard lock(mutex_);
    clearLocked(list);
}

void CaptureStore::clearLocked(CaptureList list) {
    RowList& rowList = lists_[static_cast<size_t>(list)];
    if (!notes_.empty()) {
        for (const StoredRow& row : rowList.rows) {
            notes_.erase(row.id);
        }
    }
    rowList.rows = {};
    rowList.index.clear();
    rowList.removedCount = 0;
    rowList.firstShown = 0;
    if (list == CaptureList::All) {
        leftForLimit_ = 0;
    }
    // Nothing before a clear matters to the view any more.
    rowList.pending.clear();
    // The texts are shared by both lists: they go, in a few large pieces, once neither list
    // shows a row. Until then those of the rows cleared here stay (given back one by one they
    // would hold the window up on a long list).
    const RowList& other = lists_[list == CaptureList::All ? 1 : 0];
    if (other.rows.size() == other.removedCount) {
        texts_.clear();
        records_ = {};
        freeRecords_ = {};
        endpointTexts_.clear();
        endpointRefs_ = {};
        lastEndpoint_ = TextArena::kNone;
        lastAddress_ = nullptr;
        lastAddressRef_ = TextArena::kNone;
        lastAddressTextRef_ = TextArena::kNone;
        forgetLastRecord();
    }
    record(list, {StoreEvent::Kind::Clear, 0});
}

bool CaptureStore::heldByAnother(TextArena::Ref address) const {
    const AddressIndex::Key key = texts_.view(address);
    for (const RowList& rowList : lists_) {
        const uint32_t last = rowList.index.find(key, keyOf(rowList));
        for (uint32_t at = last; at != 0;) {
            if (rowList.rows[at - 1].address == address) {
                return true;
            }
            at = rowList.rows[at - 1].link;
            at = at != last ? at : 0;
        }
    }
    return false;
}

void CaptureStore::releaseText(TextArena::Ref ref) {
    if (ref == lastAddressRef_) {
        lastAddress_ = nullptr;
        lastAddressRef_ = TextArena::kNone;
    }
    if (ref == lastAddressTextRef_) {
        lastAddressTextRef_ = TextArena::kNone;
    }
    texts_.release(ref);
}

bool CaptureStore::ownsAddress(const StoredRow& row) {
    // Only an indexed row's sharers can all be found through the indexes; other texts stay
    // until both lists are emptied.
    return (row.flags & (kIndexed | kKeepsText)) == kIndexed;
}

void CaptureStore::dropRecord(const StoredRow& row) {
    if (row.record != 0 && (row.flags & kAddressIsPayload) == 0) {
        Record& record = records_[row.record - 1];
        if (--record.rows == 0) {
            if (row.record == lastRecordNumber_) {
                forgetLastRecord();
            }
            if (record.payload != TextArena::kNone) {
                releaseText(record.payload);
                record.payload = TextArena::kNone;
            }
            freeRecords_.push_back(row.record);
        }
    }
}

void CaptureStore::dropTexts(const StoredRow& row) {
    dropRecord(row);
    if (ownsAddress(row) && !heldByAnother(row.address)) {
        releaseText(row.address);
    } else if ((row.flags & (kAddressIsPayload | kIndexed | kKeepsText)) == kAddressIsPayload) {
        // A packet row that no other row shares its payload with: the payload goes with it.
        releaseText(row.address);
    }
}

CaptureStore::Holdings CaptureStore::holdings() const {
    std::lock_guard lock(mutex_);
    return {records_.size(), texts_.blocks()};
}

void CaptureStore::setTextBlockLimit(size_t blocks) {
    std::lock_guard lock(mutex_);
    texts_.setBlockLimit(blocks);
}

size_t CaptureStore::size(CaptureList list) const {
    std::lock_guard lock(mutex_);
    const RowList& rowList = lists_[static_cast<size_t>(list)];
    return rowList.rows.size() - rowList.removedCount;
}

std::optional<CaptureRow> CaptureStore::row(CaptureList list, RowId id) const {
    std::optional<CaptureRow> found;
    visit(list, id, [&](const CaptureRowView& view) { found = copyOf(view); });
    return found;
}

std::vector<CaptureRow> CaptureStore::rows(CaptureList list) const {
    std::vector<CaptureRow> live;
    forEachRow(list, [&](const CaptureRowView& view) { live.push_back(copyOf(view)); });
    return live;
}

std::vector<SharedText> CaptureStore::addresses(CaptureList list) const {
    std::vector<SharedText> live;
    forEachRow(list, [&](const CaptureRowView& view) {
        live.push_back(view.address ? makeSharedText(std::string(*view.address)) : nullptr);
    });
    return live;
}

std::vector<StoreEvent> CaptureStore::takeEvents(CaptureList list) {
    std::lock_guard lock(mutex_);
    return std::exchange(lists_[static_cast<size_t>(list)].pending, {});
}

void CaptureStore::setPendingListener(std::function<void(CaptureList)> listener) {
    std::lock_guard lock(mutex_);
    pendingListener_ = std::move(listener);
}

void CaptureStore::appendPacketRow(const FrameRow& packet) {
    appendPacketRows(std::span(&packet, 1));
}

void CaptureStore::appendPacketRows(std::span<const FrameRow> packets) {
    const ListBusyScope busy(ListBusy);
    std::lock_guard lock(mutex_);
    for (const FrameRow& packet : packets) {
        appendPacketRowLocked(packet);
    }
}

void CaptureStore::appendPacketRowLocked(const FrameRow& packet) {
    // A row a frame, at the frame rate: stored straight from the frame's texts, with the payload
    // as its address and the length as a number note.
    StoredRow stored = labelledRow(packet.protocol, packet.direction);
    stored.address = texts_.add(packet.payloadText);
    stored.record = keepEndpoint(packet.endpoint);
    stored.flags = kAddressIsPayload;
    if (packet.length >= INT32_MIN && packet.length <= INT32_MAX) {
        setNumberNote(stored, static_cast<int32_t>(packet.length));
    } else {
        keepNote(stored, std::to_string(packet.length));
    }
    appendStored(CaptureList::All, stored);
    keepPacketRowLimit();
}

void CaptureStore::setPacketRowLimit(size_t rows) {
    std::lock_guard lock(mutex_);
    packetRowLimit_ = std::max<size_t>(rows, 1);
}

size_t CaptureStore::packetRowLimit() const {
    std::lock_guard lock(mutex_);
    return packetRowLimit_;
}

void CaptureStore::keepPacketRowLimit() {
    RowList& rowList = lists_[static_cast<size_t>(CaptureList::All)];
    while (rowList.rows.size() - rowList.removedCount > packetRowLimit_) {
        // Removed rows stay as marks until they are swept: the scan for the topmost row goes on
        // from where the last one ended.
        while ((rowList.rows[rowList.firstShown].flags & kRemoved) != 0) {
            ++rowList.firstShown;
        }
        removeAt(CaptureList::All, static_cast<uint32_t>(rowList.firstShown));
        leftForLimit_.fetch_add(1, std::memory_order_relaxed);
    }
}
