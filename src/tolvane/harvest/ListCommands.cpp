#include "ListCommands.h"

#include "AddressDecoding.h"

#include <algorithm>
#include <thread>

std::optional<SelectedEntry> ListCommands::LVSLT(CaptureList active,
                                                 std::optional<RowId> topSelected) const {
    if (!topSelected) {
        return std::nullopt;
    }
    const std::optional<CaptureRow> row = store_.row(active, *topSelected);
    if (!row) {
        return std::nullopt;
    }
    return SelectedEntry{active, row->id, row->address ? *row->address : std::string(), row->data};
}

void ListCommands::deleteRow(const SelectedEntry& entry) {
    store_.remove(entry.list, entry.id);
}

void ListCommands::setNote(RowId id, const std::string& note) {
    store_.setNote(CaptureList::All, id, note);
}

void ListCommands::decodeAddress(const SelectedEntry& entry) {
    store_.setAddress(entry.list, entry.id, ::decodeAddress(entry.address));
}

void ListCommands::clearBoth() {
    for (int poll = 0; poll < kBusyPolls && store_.ListBusy; ++poll) {
        std::this_thread::yield();
    }
    store_.clear(CaptureList::All);
    store_.clear(CaptureList::Category);
}

std::vector<std::string> ListCommands::addresses(CaptureList list,
                                                 const std::vector<RowId>* onlyThese) const {
    std::vector<std::string> lines;
    store_.forEachRow(list, [&](const CaptureRowView& row) {
        if (onlyThese == nullptr ||
            std::binary_search(onlyThese->begin(), onlyThese->end(), row.id)) {
            lines.emplace_back(row.address.value_or(std::string_view()));
        }
    });
    return lines;
}
