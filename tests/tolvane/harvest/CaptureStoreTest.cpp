#include "tolvane/app/CaptureListModel.h"
#include "tolvane/harvest/CaptureStore.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QTest>

#include <thread>

namespace {

CaptureRow rowWith(const std::string& address) {
    CaptureRow row;
    row.caption = "type";
    row.direction = "dir";
    row.address = makeSharedText(address);
    row.data = std::make_shared<const LvData>(LvData{"1.2.3.4:80", row.address});
    return row;
}

class CaptureStoreTest : public ::testing::Test {
  protected:
    CaptureStoreTest() {
        store.setPendingListener(
            [this](CaptureList list) { (list == CaptureList::All ? all : category).schedule(); });
    }

    QStringList addresses(const CaptureListModel& model) {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            shown << model.data(model.index(row, model.columnCount() == 4 ? 2 : 1), Qt::DisplayRole)
                         .toString();
        }
        return shown;
    }

    CaptureStore store;
    CaptureListModel all{store, CaptureList::All, {"a", "b", "c", "d"}};
    CaptureListModel category{store, CaptureList::Category, {"a", "b"}};
    QAbstractItemModelTester allTester{&all, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester categoryTester{&category,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(CaptureStoreTest, ChangesReachTheModelInOrderAndInBatches) {
    const RowId first = store.append(CaptureList::All, rowWith("http://h/1"));
    const RowId second = store.append(CaptureList::All, rowWith("http://h/2"));
    store.append(CaptureList::All, rowWith("http://h/3"));
    EXPECT_EQ(all.rowCount(), 0);  // not before the batch
    QTRY_COMPARE(all.rowCount(), 3);
    EXPECT_EQ(addresses(all), QStringList({"http://h/1", "http://h/2", "http://h/3"}));

    // A removal followed by appends, then a clear and more appends, in one batch.
    EXPECT_TRUE(store.remove(CaptureList::All, second));
    store.append(CaptureList::All, rowWith("http://h/4"));
    all.flush();
    EXPECT_EQ(addresses(all), QStringList({"http://h/1", "http://h/3", "http://h/4"}));
    EXPECT_EQ(all.rowOf(first), 0);
    EXPECT_EQ(all.rowOf(second), -1);

    store.append(CaptureList::All, rowWith("http://h/5"));
    store.clear(CaptureList::All);
    store.append(CaptureList::All, rowWith("http://h/6"));
    all.flush();
    EXPECT_EQ(addresses(all), QStringList({"http://h/6"}));
    EXPECT_FALSE(store.remove(CaptureList::All, first));
}

// The store drops a row at once (a replaced request, the oldest of a full list), the model only
// with its next batch: meanwhile the row, perhaps on screen, shows the texts it had.
TEST_F(CaptureStoreTest, ARowTheStoreDroppedShowsItsTextsUntilTheModelRemovesIt) {
    std::vector<RowId> ids;
    for (int i = 0; i < 100; ++i) {
        ids.push_back(store.append(CaptureList::All, rowWith("http://h/" + std::to_string(i))));
    }
    QTRY_COMPARE(all.rowCount(), 100);
    ASSERT_EQ(addresses(all).at(5), "http://h/5");  // read, then the rows further down
    EXPECT_TRUE(store.remove(CaptureList::All, ids[5]));
    EXPECT_EQ(all.data(all.index(5, 2), Qt::DisplayRole).toString(), "http://h/5");
    all.flush();
    EXPECT_EQ(all.rowCount(), 99);
    EXPECT_EQ(all.data(all.index(5, 2), Qt::DisplayRole).toString(), "http://h/6");
}

TEST_F(CaptureStoreTest, TheTwoListsAreApartAndShareRecords) {
    CaptureRow row = rowWith("http://h/a.mp3");
    const LvDataPtr record = row.data;
    store.append(CaptureList::All, row);
    CaptureRow viewRow;
    viewRow.direction = row.direction;
    viewRow.address = row.address;
    viewRow.data = record;
    store.append(CaptureList::Category, viewRow);
    store.clear(CaptureList::All);
    all.flush();
    category.flush();
    EXPECT_EQ(all.rowCount(), 0);
    ASSERT_EQ(category.rowCount(), 1);
    EXPECT_EQ(category.data(category.index(0, 0), Qt::DisplayRole).toString(),
              QStringLiteral("dir"));
    auto kept = store.row(CaptureList::Category, category.idAt(0));
    ASSERT_TRUE(kept.has_value());
    // The record lives on with the row that still holds it.
    ASSERT_TRUE(kept->data);
    EXPECT_EQ(kept->data->Endpoint, record->Endpoint);
    EXPECT_EQ(*kept->data->PacketText, *record->PacketText);
}

TEST_F(CaptureStoreTest, AppendsFromAnotherThreadArriveWholeAndInOrder) {
    constexpr int kRows = 20000;
    std::atomic<bool> halfway{false};
    std::atomic<bool> cleared{false};
    std::thread capture([&] {
        for (int i = 0; i < kRows; ++i) {
            if (i == kRows / 2) {
                halfway = true;
                while (!cleared) {
                    std::this_thread::yield();
                }
            }
            const std::string payload = std::to_string(i);
            store.appendPacketRow({"TCP", "dir", "e", payload, 1});
        }
    });
    // The user-interface side clears the list halfway, while the model has rows to show.
    QTRY_VERIFY(halfway.load());
    all.flush();
    EXPECT_EQ(all.rowCount(), kRows / 2);
    store.clear(CaptureList::All);
    cleared = true;
    capture.join();
    all.flush();
    ASSERT_EQ(all.rowCount(), kRows / 2);
    const QStringList shown = addresses(all);
    for (int i = 0; i < kRows / 2; ++i) {
        ASSERT_EQ(shown[i], QString::number(kRows / 2 + i));
    }
    EXPECT_FALSE(store.ListBusy);
}

}  // namespace

namespace {

// A payload numbered at its start, so each row's text tells which frame it came from.
void appendPackets(CaptureStore& store, int first, int count) {
    const std::string filler(1000, 'p');
    for (int frame = first; frame < first + count; ++frame) {
        const std::string text = std::to_string(frame) + filler;
        store.appendPacketRow(
            {"UDP", "in", "10.0.0.9:53", text, static_cast<int64_t>(text.size())});
    }
}

}  // namespace

TEST_F(CaptureStoreTest, PacketRowsPastTheListsSizeLeaveFromTheTopAndGiveBackTheirTexts) {
    store.setPacketRowLimit(100);
    appendPackets(store, 0, 150);
    all.flush();
    EXPECT_EQ(all.rowCount(), 100);
    EXPECT_EQ(store.rowsLeftForLimit(), 50u);
    EXPECT_TRUE(addresses(all).front().startsWith(QStringLiteral("50p")));
    EXPECT_TRUE(addresses(all).back().startsWith(QStringLiteral("149p")));

    // Fifty megabytes of payloads through a list of a hundred rows, in batches as a capture
    // brings them: the list keeps its size and its texts their room.
    const size_t blocks = store.holdings().textBlocks;
    for (int batch = 0; batch < 50; ++batch) {
        appendPackets(store, 150 + batch * 1000, 1000);
        all.flush();
    }
    EXPECT_EQ(all.rowCount(), 100);
    EXPECT_EQ(store.rowsLeftForLimit(), 50050u);
    EXPECT_TRUE(addresses(all).front().startsWith(QStringLiteral("50050p")));
    EXPECT_EQ(store.holdings().textBlocks, blocks);

    store.clear(CaptureList::All);
    EXPECT_EQ(store.rowsLeftForLimit(), 0u);
}

TEST_F(CaptureStoreTest, RequestsThatReplaceEachOtherKeepTheStoreFlat) {
    struct Case {
        const char* name;
        bool categoryView;  // each row has its copy in the category list, sharing its record
    };
    for (const Case& c : {Case{"the whole list", false}, Case{"with a category view", true}}) {
        SCOPED_TRACE(c.name);
        store.clear(CaptureList::All);
        store.clear(CaptureList::Category);
        CaptureStore::Holdings settled;
        uint64_t payloadNumber = 0;
        for (int round = 0; round < 2000; ++round) {
            for (int i = 0; i < 100; ++i) {
                const std::string address = "http://media.example/" + std::to_string(i) + ".mp3";
                const std::string request = "GET /" + std::to_string(i) + ".mp3 HTTP/1.1";
                const CaptureStore::RecordTexts record{++payloadNumber, "1.2.3.4:80", request};
                store.appendDeduplicated(CaptureList::All, {"type", "dir", address, record}, true);
                if (c.categoryView) {
                    store.appendDeduplicated(CaptureList::Category, {"", "dir", address, record},
                                             true);
                }
            }
            // One round in, a replaced row's record may still be held by its copy when the
            // new one comes; from then on the places are taken again.
            if (round == 1) {
                settled = store.holdings();
            }
        }
        all.flush();
        category.flush();
        EXPECT_EQ(all.rowCount(), 100);
        EXPECT_EQ(category.rowCount(), c.categoryView ? 100 : 0);
        EXPECT_LE(settled.recordPlaces, 101u);
        EXPECT_EQ(store.holdings().recordPlaces, settled.recordPlaces);
        EXPECT_EQ(store.holdings().textBlocks, settled.textBlocks);
    }
}

TEST_F(CaptureStoreTest, ASelectedRowFollowsItsPlaceAsRowsAboveItLeave) {
    struct Case {
        const char* name;
        // Removes rows above the selected one, and a row below it where there is one.
        void (*removeSome)(CaptureStore& store);
    };
    const Case cases[] = {
        {"the oldest packet rows, past the list's size",
         [](CaptureStore& store) { appendPackets(store, 100, 5); }},
        {"rows here and there, as replaced requests leave",
         [](CaptureStore& store) {
             for (RowId id : {2, 5, 9, 60}) {
                 store.remove(CaptureList::All, id);
             }
             appendPackets(store, 100, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clear(CaptureList::All);
        store.setPacketRowLimit(50);
        appendPackets(store, 0, 50);
        all.flush();
        QItemSelectionModel selection(&all);
        selection.setCurrentIndex(all.index(40, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QString selected = addresses(all)[40];
        c.removeSome(store);
        all.flush();
        ASSERT_EQ(selection.selectedRows().size(), 1);
        const int row = selection.selectedRows()[0].row();
        EXPECT_LT(row, 40);
        EXPECT_EQ(addresses(all)[row], selected);
        EXPECT_EQ(selection.currentIndex().row(), row);
    }
}
