#pragma once

#include "CaptureStore.h"

#include <optional>
#include <string>
#include <vector>

// The selected entry of the active list: which row it is, its address text (the payload text
// in the packet mode) and its record.
struct SelectedEntry {
    CaptureList list = CaptureList::All;
    RowId id = 0;
    std::string address;
    LvDataPtr data;
};

// The list commands over the capture store, rows addressed by id. The window finds out which
// rows the user selected; everything done with them happens here.
class ListCommands {
  public:
    static constexpr int kBusyPolls = 2000;

    explicit ListCommands(CaptureStore& store) : store_(store) {}

    // LVSLT: the entry of the topmost selected row of the active list, or none.
    std::optional<SelectedEntry> LVSLT(CaptureList active, std::optional<RowId> topSelected) const;

    // Delete: that one row of its list; the other list and a record it still holds stay.
    void deleteRow(const SelectedEntry& entry);
    // Add note: the note of a row of the whole list.
    void setNote(RowId id, const std::string& note);
    // Decode address: only the address text of that one row changes.
    void decodeAddress(const SelectedEntry& entry);
    // Clear list: waits a bounded while for a row being added, then empties both lists. The
    // store's lock makes the clearing safe whatever the flag reads.
    void clearBoth();

    // Save list: the addresses of the list from the top, all of them or only the rows with
    // the given ids (ascending).
    std::vector<std::string> addresses(CaptureList list, const std::vector<RowId>* onlyThese) const;

  private:
    CaptureStore& store_;
};
