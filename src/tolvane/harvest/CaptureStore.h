#pragma once

#include "tolvane/capture/LvData.h"
#include "tolvane/capture/PacketHandler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using RowId = uint64_t;

// The two capture lists: every row (LV1) and the open category view (lv2).
enum class CaptureList { All = 0, Category = 1 };

struct CaptureRow {
    RowId id = 0;
    std::string caption;  // file type or protocol name; unused in the category list
    std::string direction;
    SharedText address;  // address, or the payload text in the packet mode
    std::string note;    // note, or the payload length in the packet mode
    LvDataPtr data;
    bool indexed = false;  // entered in the address index
    bool removed = false;  // left in place until the list is compacted
};

// A change of one list, in the order it was made.
struct StoreEvent {
    enum class Kind { Append, Remove, Clear, Change };
    Kind kind;
    RowId id;
};

// The rows of both capture lists, owned by the logic and changed from any thread under one
// lock. Rows have stable ids that grow with every append, so each list is kept sorted by id.
// Every change is also recorded as an event that the list's view model takes in batches on
// the user-interface thread.
class CaptureStore : public PacketRowSink {
  public:
    CaptureStore();

    // An address row is also entered in the list's address index (packet rows are not).
    RowId append(CaptureList list, CaptureRow row, bool indexAddress = true);
    bool remove(CaptureList list, RowId id);

    // Appends row unless a row with its address is listed already; then keepNewer(older row)
    // decides, under the same lock, whether the older row goes and the new one is appended
    // (true) or the new one is dropped (false). Gives the new row's id, or none when dropped.
    template <typename KeepNewer>
    std::optional<RowId> appendDeduplicated(CaptureList list, CaptureRow row,
                                            KeepNewer&& keepNewer) {
        std::lock_guard lock(mutex_);
        if (const CaptureRow* older = firstWithAddressLocked(list, *row.address)) {
            if (!keepNewer(*older)) {
                return std::nullopt;
            }
            removeLocked(list, older->id);
        }
        return appendLocked(list, std::move(row), true);
    }
    void clear(CaptureList list);
    // A row's note, or its address (kept in the address index under its new text); false
    // when the row is gone.
    bool setNote(CaptureList list, RowId id, std::string note);
    bool setAddress(CaptureList list, RowId id, std::string address);

    // The first row from the top whose address is exactly this one; the index keeps the
    // cost flat however long the list grows.
    std::optional<RowId> firstWithAddress(CaptureList list, std::string_view address) const;
    std::optional<CaptureRow> firstRowWithAddress(CaptureList list, std::string_view address) const;

    // The category view anew: the rows of the whole list whose type contains typeText.
    void rebuildCategory(const std::string& typeText);

    size_t size(CaptureList list) const;
    std::optional<CaptureRow> row(CaptureList list, RowId id) const;
    std::vector<CaptureRow> rows(CaptureList list) const;
    // The address column alone (the payload text in the packet mode), shared, not copied.
    std::vector<SharedText> addresses(CaptureList list) const;

    // Runs visit on the row with that id under the lock; false when there is none.
    template <typename Visit>
    bool visit(CaptureList list, RowId id, Visit&& visit) const {
        std::lock_guard lock(mutex_);
        const CaptureRow* found = find(list, id);
        if (found != nullptr) {
            visit(*found);
        }
        return found != nullptr;
    }

    // Runs visit on every row of the list from the top, under the lock.
    template <typename Visit>
    void forEachRow(CaptureList list, Visit&& visit) const {
        std::lock_guard lock(mutex_);
        for (const CaptureRow& row : lists_[static_cast<size_t>(list)].rows) {
            if (!row.removed) {
                visit(row);
            }
        }
    }

    // The changes of a list since the last call, oldest first.
    std::vector<StoreEvent> takeEvents(CaptureList list);

    // Called on the changing thread when a list gets its first change since its last
    // takeEvents, so the view can schedule one batch.
    void setPendingListener(std::function<void(CaptureList)> listener);

    void appendPacketRow(std::string protocol, const std::string& direction, LvDataPtr data,
                         std::string length) override;

    static constexpr size_t kFreeAsideAbove = 10000;

    // Set while a row is being added; the clear command waits for it.
    std::atomic<bool> ListBusy{false};

  private:
    struct IndexEntry {
        SharedText owner;        // keeps the key's bytes alive
        std::vector<RowId> ids;  // ascending: from the top of the list
    };
    // Removed rows stay as empty marks, so a removal costs no more in a long list than in a
    // short one; the marks are swept out once they outnumber the rows.
    struct RowList {
        std::vector<CaptureRow> rows;
        size_t removedCount = 0;
        std::vector<StoreEvent> pending;
        std::unordered_map<std::string_view, IndexEntry> index;
    };

    const CaptureRow* find(CaptureList list, RowId id) const;
    CaptureRow* find(CaptureList list, RowId id);
    void index(RowList& rowList, const CaptureRow& row);
    const CaptureRow* firstWithAddressLocked(CaptureList list, std::string_view address) const;
    bool removeLocked(CaptureList list, RowId id);
    // take(row) of every live row of a list, in order.
    template <typename Take>
    auto collectLive(CaptureList list, Take take) const;
    RowId appendLocked(CaptureList list, CaptureRow row, bool indexAddress);
    void clearLocked(CaptureList list);
    void unindex(RowList& rowList, const CaptureRow& row);
    void record(CaptureList list, StoreEvent event);

    mutable std::mutex mutex_;
    std::array<RowList, 2> lists_;
    RowId nextId_ = 1;
    std::function<void(CaptureList)> pendingListener_;
};
