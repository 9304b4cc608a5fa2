#pragma once

#include "AddressIndex.h"
#include "CaptureRowView.h"
#include "TextArena.h"
#include "tolvane/capture/LvData.h"
#include "tolvane/capture/PacketHandler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The two capture lists: every row (LV1) and the open category view (lv2).
enum class CaptureList { All = 0, Category = 1 };

// A row as it is handed to the store and copied out of it.
struct CaptureRow {
    RowId id = 0;
    std::string caption;  // file type or protocol name; unused in the category list
    std::string direction;
    SharedText address;  // address, or the payload text in the packet mode
    std::string note;    // note, or the payload length in the packet mode
    LvDataPtr data;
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
//
// A row is kept in 24 bytes: its texts are copied once into one text arena shared by both
// lists (a payload once for all the rows made from it, an address once for both lists),
// captions and directions are numbered, and the address index is an open-addressing table of
// row positions. The arena is let go in one piece when both lists are empty.
class CaptureStore : public PacketRowSink {
  public:
    CaptureStore();

    // The record of a harvested address: the endpoint and payload text of what it was found
    // in. The rows of one payload share one record, told by the payload's number (never 0, and
    // never used for another payload); number 0 stands for no record.
    struct RecordTexts {
        uint64_t payloadNumber = 0;
        std::string_view endpoint;
        std::string_view payload;
    };

    // A harvested address as a row: its texts are read during the append only, so a repeat
    // that is dropped copies nothing.
    struct AddressRow {
        std::string_view caption;  // the file type; empty in the category list
        std::string_view direction;
        std::string_view address;
        const RecordTexts& record;
    };

    // An address row is also entered in the list's address index (packet rows are not).
    RowId append(CaptureList list, const CaptureRow& row, bool indexAddress = true);
    RowId append(CaptureList list, const AddressRow& row);
    bool remove(CaptureList list, RowId id);

    // Appends row unless a row with its address is listed already. Then the older row goes and
    // the new one is appended when replaceOlder is set, or the new one is dropped, all under
    // one lock. Gives the new row's id, or none when dropped.
    std::optional<RowId> appendDeduplicated(CaptureList list, const AddressRow& row,
                                            bool replaceOlder);

    // The store held by one caller for a run of address rows: the same appends as above,
    // under one hold of the lock. The window waits for the whole run at most.
    class Held {
      public:
        RowId append(CaptureList list, const AddressRow& row, const AddressIndex::Key& key) {
            return store_.appendLocked(list, row, key);
        }
        std::optional<RowId> appendDeduplicated(CaptureList list, const AddressRow& row,
                                                const AddressIndex::Key& key, bool replaceOlder) {
            return store_.appendDeduplicatedLocked(list, row, key, replaceOlder);
        }
        // Brings where the index keeps an address that comes soon into the cache: looking up
        // the next addresses while the current one is appended lets their misses overlap.
        void lookAhead(CaptureList list, const AddressIndex::Key& key) const {
            store_.lists_[static_cast<size_t>(list)].index.prefetch(key);
        }

      private:
        friend class CaptureStore;
        explicit Held(CaptureStore& store) : store_(store), lock_(store.mutex_) {}

        CaptureStore& store_;
        std::lock_guard<std::mutex> lock_;
    };
    Held hold() { return Held(*this); }
    void clear(CaptureList list);
    // A row's note, or its address (kept in the address index under its new text); false
    // when the row is gone.
    bool setNote(CaptureList list, RowId id, std::string note);
    bool setAddress(CaptureList list, RowId id, std::string address);

    // The first row from the top whose address is exactly this one; the index keeps the
    // cost flat however long the list grows.
    std::optional<RowId> firstWithAddress(CaptureList list, std::string_view address) const;
    std::optional<CaptureRow> firstRowWithAddress(CaptureList list, std::string_view address) const;
    // Whether any row has exactly this address: a look at the index alone.
    bool listsAddress(CaptureList list, std::string_view address) const;

    // The category view anew: the rows of the whole list whose type contains typeText.
    void rebuildCategory(const std::string& typeText);

    size_t size(CaptureList list) const;
    std::optional<CaptureRow> row(CaptureList list, RowId id) const;
    std::vector<CaptureRow> rows(CaptureList list) const;
    // The address column alone (the payload text in the packet mode).
    std::vector<SharedText> addresses(CaptureList list) const;

    // Runs visit on the row with that id under the lock; false when there is none.
    template <typename Visit>
    bool visit(CaptureList list, RowId id, Visit&& visit) const {
        std::lock_guard lock(mutex_);
        const StoredRow* found = find(list, id);
        if (found != nullptr) {
            visit(viewOf(*found));
        }
        return found != nullptr;
    }

    // Runs visit(i, row) on each row of ids that is still there, all under one lock.
    template <typename Visit>
    void visitEach(CaptureList list, const std::vector<RowId>& ids, Visit&& visit) const {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (const StoredRow* found = find(list, ids[i]); found != nullptr) {
                visit(i, viewOf(*found));
            }
        }
    }

    // Runs visit on every row of the list from the top, under the lock.
    template <typename Visit>
    void forEachRow(CaptureList list, Visit&& visit) const {
        std::lock_guard lock(mutex_);
        for (const StoredRow& row : lists_[static_cast<size_t>(list)].rows) {
            if ((row.flags & kRemoved) == 0) {
                visit(viewOf(row));
            }
        }
    }

    // The changes of a list since the last call, oldest first.
    std::vector<StoreEvent> takeEvents(CaptureList list);

    // Called on the changing thread when a list gets its first change since its last
    // takeEvents, so the view can schedule one batch.
    void setPendingListener(std::function<void(CaptureList)> listener);

    // Appends a packet row to the whole list; past the packet list's size the topmost rows
    // leave it, as they would by the delete command.
    void appendPacketRow(const FrameRow& row) override;
    // A run of packet rows under one hold of the lock.
    void appendPacketRows(std::span<const FrameRow> rows) override;

    // The most rows the whole list keeps while packets are listed (at least 1).
    static constexpr size_t kDefaultPacketRowLimit = 500000;
    void setPacketRowLimit(size_t rows);
    size_t packetRowLimit() const;
    // Rows that left the whole list for its size since it was last emptied.
    uint64_t rowsLeftForLimit() const { return leftForLimit_.load(std::memory_order_relaxed); }

    // What the store holds besides its rows: the places of records (in use or free to be
    // taken again) and the blocks of its text arena.
    struct Holdings {
        size_t recordPlaces = 0;
        size_t textBlocks = 0;
    };
    Holdings holdings() const;
    // The most the rows' texts may take, in blocks of the text arena; past it an append fails
    // with std::length_error.
    void setTextBlockLimit(size_t blocks);

    // Set while a row is being added; the clear command waits for it.
    std::atomic<bool> ListBusy{false};

  private:
    enum Flag : uint8_t {
        kRemoved = 1,
        kIndexed = 2,
        kAddressIsPayload = 4,  // the address is the payload text; record names the endpoint
        kNumberNote = 8,        // link holds the note, a number
        kTextNote = 16,         // the note is in notes_
        kKeepsText = 32,        // its address may be shared with a row out of any index
    };
    struct StoredRow {
        RowId id = 0;
        TextArena::Ref address = TextArena::kNone;
        uint32_t record = 0;  // records_ position + 1, or the endpoint's reference; 0: none
        // Indexed rows: position + 1 of the next row under the same address, in a ring that
        // runs from the top down and back (the index names the ring's last row).
        uint32_t link = 0;
        uint16_t caption = 0;
        uint8_t direction = 0;
        uint8_t flags = 0;
    };
    struct Record {
        TextArena::Ref payload;
        TextArena::Ref endpoint;
        uint32_t rows;  // rows that hold it; its payload text goes with the last
    };
    // Removed rows stay as empty marks, so a removal costs no more in a long list than in a
    // short one; the marks are swept out once they outnumber the rows.
    struct RowList {
        std::deque<StoredRow> rows;
        size_t removedCount = 0;
        size_t firstShown = 0;  // no row above this position is shown
        std::vector<StoreEvent> pending;
        AddressIndex index;
    };
    // Numbers short texts (captions, directions) that many rows share.
    struct Labels {
        std::vector<std::string> texts;
        // The first texts as numbers: a caption or direction is at most sixteen bytes, told
        // apart by its length, its key and its tail without reading it byte by byte.
        struct Head {
            size_t size;
            uint64_t key;
            uint64_t tail;
            bool operator==(const Head&) const = default;
        };
        std::vector<Head> heads;
        std::unordered_map<std::string, uint32_t> numbers;
        static constexpr size_t kLookedAlong = 16;
        uint32_t number(std::string_view text, size_t limit);
    };

    const StoredRow* find(CaptureList list, RowId id) const;
    StoredRow* find(CaptureList list, RowId id);
    CaptureRowView viewOf(const StoredRow& row) const;
    static CaptureRow copyOf(const CaptureRowView& view);
    auto keyOf(const RowList& rowList) const;
    // key, when given, is the row's address, hashed already.
    void link(RowList& rowList, uint32_t position, const AddressIndex::Key* key = nullptr);
    void unlink(RowList& rowList, uint32_t position);
    void reindex(RowList& rowList);
    // Position + 1 of the first row from the top with exactly this address, or 0.
    uint32_t firstWithAddressLocked(CaptureList list, const AddressIndex::Key& address) const;
    bool removeLocked(CaptureList list, RowId id);
    void removeAt(CaptureList list, uint32_t position);
    // A new row with its caption and direction numbered and its id taken.
    StoredRow labelledRow(std::string_view caption, std::string_view direction);
    RowId appendLocked(CaptureList list, const CaptureRow& row, bool indexAddress);
    RowId appendLocked(CaptureList list, const AddressRow& row, const AddressIndex::Key& key);
    std::optional<RowId> appendDeduplicatedLocked(CaptureList list, const AddressRow& row,
                                                  const AddressIndex::Key& key, bool replaceOlder);
    RowId appendStored(CaptureList list, StoredRow row, const AddressIndex::Key* key = nullptr);
    TextArena::Ref keepAddress(const SharedText& address);
    TextArena::Ref keepAddress(std::string_view address);
    uint32_t newRecord(const Record& record);
    uint32_t keepRecord(const LvDataPtr& data);
    uint32_t keepRecord(const RecordTexts& texts);
    void forgetLastRecord();
    TextArena::Ref keepEndpoint(std::string_view endpoint);
    void keepNote(StoredRow& row, std::string note);
    // A note that is a number, kept in the row itself (rows out of any index only).
    static void setNumberNote(StoredRow& row, int32_t number);
    // Gives back the texts of a row that goes, unless another row still holds them.
    void dropTexts(const StoredRow& row);
    void dropRecord(const StoredRow& row);
    static bool ownsAddress(const StoredRow& row);
    bool heldByAnother(TextArena::Ref address) const;
    void releaseText(TextArena::Ref ref);
    void clearLocked(CaptureList list);
    void appendPacketRowLocked(const FrameRow& row);
    void keepPacketRowLimit();
    void record(CaptureList list, StoreEvent event);

    mutable std::mutex mutex_;
    std::array<RowList, 2> lists_;
    RowId nextId_ = 1;
    std::function<void(CaptureList)> pendingListener_;

    TextArena texts_;
    std::deque<Record> records_;
    std::vector<uint32_t> freeRecords_;  // numbers of records no row holds
    size_t packetRowLimit_ = kDefaultPacketRowLimit;
    std::atomic<uint64_t> leftForLimit_{0};
    // An endpoint is looked up for every packet row and every record. Kept apart from the
    // payloads, the endpoint texts lie close together, so the stream of payloads does not push
    // them out of the cache. An endpoint is named by its text's reference.
    TextArena endpointTexts_;
    AddressIndex endpointRefs_;                       // endpoint text to its reference
    TextArena::Ref lastEndpoint_ = TextArena::kNone;  // the endpoint kept last
    Labels captions_;
    Labels directions_;
    std::unordered_map<RowId, std::string> notes_;
    // The rows of one payload (and a row's copy in the category view) follow each other: the
    // last texts kept are remembered, and held so their addresses cannot be reused.
    SharedText lastAddress_;
    TextArena::Ref lastAddressRef_ = TextArena::kNone;
    // The same for an address handed over as text: a row and its copy in the category view
    // follow each other with equal texts. Only refs of indexed rows are remembered here, so a
    // text shared this way is always found again through the indexes before it is given back.
    TextArena::Ref lastAddressTextRef_ = TextArena::kNone;
    LvDataPtr lastRecord_;
    uint64_t lastPayloadNumber_ = 0;  // the record last kept from texts
    uint32_t lastRecordNumber_ = 0;
};
