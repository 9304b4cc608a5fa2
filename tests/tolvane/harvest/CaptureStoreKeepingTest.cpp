// The store keeps rows compactly (shared texts, rooms of removed texts taken again, a ring of
// rows per address). Here it runs a long mixed sequence of changes beside a plain list of
// rows, and must show the same rows, notes, records and first rows by address throughout.
#include "tolvane/harvest/CaptureStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct PlainRow {
    RowId id;
    std::string caption, direction, address, note, endpoint, payload;
    bool indexed = true;  // packet rows are not looked up by address
};

class PlainLists {
  public:
    std::vector<PlainRow>& operator[](CaptureList list) { return lists_[static_cast<int>(list)]; }

    std::optional<RowId> firstWithAddress(CaptureList list, const std::string& address) {
        for (const PlainRow& row : (*this)[list]) {
            if (row.indexed && row.address == address) {
                return row.id;
            }
        }
        return std::nullopt;
    }

  private:
    std::vector<PlainRow> lists_[2];
};

std::vector<PlainRow> shown(const CaptureStore& store, CaptureList list) {
    std::vector<PlainRow> rows;
    store.forEachRow(list, [&](const CaptureRowView& row) {
        rows.push_back(PlainRow{row.id, std::string(row.caption), std::string(row.direction),
                                std::string(row.address.value_or("")), row.note,
                                row.data ? std::string(row.data->Endpoint) : "",
                                row.data ? std::string(row.data->PacketText) : ""});
    });
    return rows;
}

bool same(const std::vector<PlainRow>& a, const std::vector<PlainRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.caption == y.caption && x.direction == y.direction &&
               x.address == y.address && x.note == y.note && x.endpoint == y.endpoint &&
               x.payload == y.payload;
    });
}

TEST(CaptureStoreKeeping, AMixOfChangesShowsWhatAPlainListShows) {
    std::mt19937 random(13);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Few addresses of near lengths, so removed texts' rooms are taken again and rows share
    // addresses.
    auto address = [&] { return "http://h/" + std::to_string(pick(40)) + ".mp3"; };
    CaptureStore store;
    PlainLists plain;
    constexpr int kSteps = 20000;
    SharedText lastPayload;
    uint64_t payloadNumber = 0;
    for (int step = 0; step < kSteps; ++step) {
        const CaptureList list = pick(3) == 0 ? CaptureList::Category : CaptureList::All;
        std::vector<PlainRow>& rows = plain[list];
        const size_t action = pick(100);
        if (action < 45) {
            // A payload with one to three rows, in both lists sharing their texts. Now and then
            // a new record holds the very payload text of the one before.
            if (!lastPayload || pick(4) != 0) {
                lastPayload = makeSharedText("payload " + std::to_string(pick(1000)) + address());
            }
            const std::string& payload = *lastPayload;
            const auto record = std::make_shared<const LvData>(
                LvData{"10.0.0." + std::to_string(pick(5)) + ":80", lastPayload});
            const CaptureStore::RecordTexts recordTexts{++payloadNumber, record->Endpoint, payload};
            for (size_t n = 1 + pick(3); n > 0; --n) {
                const CaptureRow row{0,
                                     "type" + std::to_string(pick(3)),
                                     pick(2) ? "in" : "out",
                                     makeSharedText(address()),
                                     "",
                                     record};
                // Half go in as the harvest hands them over: texts read during the append.
                const bool asText = pick(2) == 0;
                auto append = [&](CaptureList to) {
                    return asText ? store.append(
                                        to, CaptureStore::AddressRow{row.caption, row.direction,
                                                                     *row.address, recordTexts})
                                  : store.append(to, row);
                };
                const RowId id = append(CaptureList::All);
                plain[CaptureList::All].push_back(PlainRow{
                    id, row.caption, row.direction, *row.address, "", record->Endpoint, payload});
                if (pick(2) == 0) {
                    const RowId copy = append(CaptureList::Category);
                    plain[CaptureList::Category].push_back(PlainRow{copy, row.caption,
                                                                    row.direction, *row.address, "",
                                                                    record->Endpoint, payload});
                }
            }
        } else if (action < 50) {
            // A packet row: its address is its payload text, its note a number. A frame that
            // ends within its headers hands over a payload view that names no bytes at all.
            const std::string payload = pick(4) == 0 ? "" : "packet " + std::to_string(pick(99));
            const int length = static_cast<int>(pick(3000)) - 100;
            store.appendPacketRow({"UDP", "in", "10.0.0.9:53",
                                   payload.empty() ? std::string_view() : payload, length});
            plain[CaptureList::All].push_back(PlainRow{store.rows(CaptureList::All).back().id,
                                                       "UDP", "in", payload, std::to_string(length),
                                                       "10.0.0.9:53", payload, false});
        } else if (action < 80 && !rows.empty()) {
            const size_t at = pick(rows.size());
            ASSERT_TRUE(store.remove(list, rows[at].id));
            rows.erase(rows.begin() + static_cast<long>(at));
        } else if (action < 88 && !rows.empty()) {
            PlainRow& row = rows[pick(rows.size())];
            row.address = address();
            ASSERT_TRUE(store.setAddress(list, row.id, row.address));
        } else if (action < 95 && !rows.empty()) {
            PlainRow& row = rows[pick(rows.size())];
            row.note = pick(2) ? std::to_string(pick(500)) : "note " + address();
            ASSERT_TRUE(store.setNote(list, row.id, row.note));
        } else if (action < 97) {
            store.clear(list);
            rows.clear();
        } else {
            const std::string wanted = address();
            ASSERT_EQ(store.firstWithAddress(list, wanted), plain.firstWithAddress(list, wanted));
        }
        ASSERT_TRUE(same(shown(store, CaptureList::All), plain[CaptureList::All]))
            << "whole list differs after step " << step;
        ASSERT_TRUE(same(shown(store, CaptureList::Category), plain[CaptureList::Category]))
            << "category list differs after step " << step;
    }
}

// A packet row's address is its payload text, and a copy of the row in the other list shows
// that same text. Editing one of them and removing it must leave the others their text: given
// back, its room went to the next text of the same size, and the copies showed that one (or a
// removal walked a ring that no longer held its row, for ever).
TEST(CaptureStoreKeeping, AnEditedPacketRowLeavesItsCopiesTheirText) {
    const std::string payload = "mms://h5/12.mp3";
    const std::string sameSize = "ftp://h5/19.avi";
    struct Step {
        CaptureList list;
        RowId id;
    };
    struct Case {
        const char* name;
        int packetRows;  // appended, then copied into the category view (ids follow on)
        Step edited;     // its address edited, then the row removed
        CaptureList takesTheRoom;
        std::optional<Step> removedAfter;
    };
    const Case cases[] = {
        {"the row edited, its copy stays", 1, {CaptureList::All, 1}, CaptureList::All, {}},
        {"the copy edited, the row stays",
         1,
         {CaptureList::Category, 2},
         CaptureList::Category,
         {}},
        {"a copy sharing a ring is removed later",
         2,
         {CaptureList::All, 2},
         CaptureList::Category,
         Step{CaptureList::Category, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStore store;
        for (int n = 0; n < c.packetRows; ++n) {
            store.appendPacketRow({"UDP", "in", "10.0.0.2:8080", payload, 10});
        }
        store.rebuildCategory("");
        ASSERT_TRUE(store.setAddress(c.edited.list, c.edited.id, "http://x/y.mp3"));
        ASSERT_TRUE(store.remove(c.edited.list, c.edited.id));
        const CaptureStore::RecordTexts none;
        const RowId taker =
            store.append(c.takesTheRoom, CaptureStore::AddressRow{"", "in", sameSize, none});
        if (c.removedAfter) {
            ASSERT_TRUE(store.remove(c.removedAfter->list, c.removedAfter->id));
        }
        for (const CaptureList list : {CaptureList::All, CaptureList::Category}) {
            std::optional<RowId> firstShowingPayload;
            for (const PlainRow& row : shown(store, list)) {
                if (row.id != taker) {
                    EXPECT_EQ(row.address, payload) << "row " << row.id;
                    EXPECT_EQ(row.payload, payload) << "row " << row.id;
                    firstShowingPayload = firstShowingPayload ? firstShowingPayload : row.id;
                }
            }
            // Packet rows are not looked up by address; their copies are.
            if (list == CaptureList::Category) {
                EXPECT_EQ(store.firstWithAddress(list, payload), firstShowingPayload);
            }
        }
    }
}

}  // namespace
