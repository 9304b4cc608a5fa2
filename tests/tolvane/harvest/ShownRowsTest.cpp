#include "tolvane/app/ShownRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace {

// The same list kept the plain way: a sorted vector, erased in place.
class PlainRows {
  public:
    void append(RowId id) { ids_.push_back(id); }
    int remove(RowId id) {
        const int row = rowOf(id);
        if (row >= 0) {
            ids_.erase(ids_.begin() + row);
        }
        return row;
    }
    int rowOf(RowId id) const {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? static_cast<int>(it - ids_.begin()) : -1;
    }
    const std::vector<RowId>& ids() const { return ids_; }
    void clear() { ids_.clear(); }

  private:
    std::vector<RowId> ids_;
};

void expectSameRows(const ShownRows& shown, const PlainRows& plain, std::mt19937& random) {
    ASSERT_EQ(shown.size(), static_cast<int>(plain.ids().size()));
    for (int row = 0; row < shown.size(); ++row) {
        ASSERT_EQ(shown.idAt(row), plain.ids()[row]) << "row " << row;
        ASSERT_EQ(shown.rowOf(plain.ids()[row]), row) << "id " << plain.ids()[row];
    }
    if (shown.size() == 0) {
        return;
    }
    // A selection's rows, read in one walk.
    const int first = std::uniform_int_distribution<int>(0, shown.size() - 1)(random);
    const int last = std::uniform_int_distribution<int>(first, shown.size() - 1)(random);
    std::vector<RowId> ids = {0};
    shown.idsAt(first, last, ids);
    std::vector<RowId> expected = {0};
    expected.insert(expected.end(), plain.ids().begin() + first, plain.ids().begin() + last + 1);
    ASSERT_EQ(ids, expected) << "rows " << first << " to " << last;
}

// How often each step is taken in one seeded run; ids grow by a random gap, as a store's ids do
// when another list takes some of them.
struct Mix {
    const char* name;
    int appends;
    int removes;  // of a shown id
    int misses;   // ids that may not be shown: one removed before, the newest but one, one
                  // not given yet
    int clears;
    unsigned seed;
};

void PrintTo(const Mix& mix, std::ostream* out) {
    *out << mix.name;
}

class ShownRowsMixTest : public ::testing::TestWithParam<Mix> {};

TEST_P(ShownRowsMixTest, AgreesWithAPlainVectorAfterEveryStep) {
    const Mix& mix = GetParam();
    std::mt19937 random(mix.seed);
    std::discrete_distribution<int> step(
        {static_cast<double>(mix.appends), static_cast<double>(mix.removes),
         static_cast<double>(mix.misses), static_cast<double>(mix.clears)});
    ShownRows shown;
    PlainRows plain;
    std::vector<RowId> removed;
    RowId next = 1;
    constexpr int kSteps = 4000;
    for (int i = 0; i < kSteps; ++i) {
        switch (step(random)) {
            case 0:
                next += std::uniform_int_distribution<RowId>(1, 3)(random);
                shown.append(next);
                plain.append(next);
                break;
            case 1: {
                if (plain.ids().empty()) {
                    break;
                }
                const RowId id = plain.ids()[std::uniform_int_distribution<size_t>(
                    0, plain.ids().size() - 1)(random)];
                ASSERT_EQ(shown.remove(id), plain.remove(id)) << "step " << i;
                removed.push_back(id);
                break;
            }
            case 2: {
                const std::vector<RowId> misses = {
                    removed.empty() ? next + 1 : removed[removed.size() / 2], next - 1, next + 7};
                for (const RowId id : misses) {
                    const int expected = plain.rowOf(id);
                    ASSERT_EQ(shown.rowOf(id), expected) << "step " << i << " id " << id;
                    ASSERT_EQ(shown.remove(id), plain.remove(id)) << "step " << i << " id " << id;
                }
                break;
            }
            default:
                shown.clear();
                plain.clear();
                removed.clear();
                break;
        }
        ASSERT_EQ(shown.size(), static_cast<int>(plain.ids().size())) << "step " << i;
        if (i % 50 == 0) {
            expectSameRows(shown, plain, random);
        }
    }
    expectSameRows(shown, plain, random);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, ShownRowsMixTest,
    ::testing::Values(
        // Rows replaced as fast as they come, as in a live capture: the removed ids keep
        // outnumbering the shown ones, so the index compacts again and again.
        Mix{"ReplaceChurn", 10, 10, 1, 0, 1}, Mix{"MostlyAppends", 20, 3, 1, 0, 2},
        Mix{"DrainedToEmpty", 3, 10, 2, 0, 3}, Mix{"ClearsBetweenRuns", 20, 8, 2, 1, 4},
        Mix{"MissesOnly", 6, 1, 10, 0, 5}),
    [](const ::testing::TestParamInfo<Mix>& row) { return std::string(row.param.name); });

TEST(ShownRowsTest, ReportsTheRowARemovedIdHadOnceAndRefusesRowsItLacks) {
    ShownRows shown;
    for (RowId id : {10, 20, 30, 40}) {
        shown.append(id);
    }
    EXPECT_EQ(shown.remove(30), 2);
    EXPECT_EQ(shown.remove(30), -1);
    EXPECT_EQ(shown.remove(10), 0);
    EXPECT_EQ(shown.rowOf(40), 1);
    EXPECT_EQ(shown.idAt(0), 20u);
    EXPECT_EQ(shown.idAt(1), 40u);
    EXPECT_THROW(shown.idAt(2), std::out_of_range);
    EXPECT_THROW(shown.idAt(-1), std::out_of_range);
    std::vector<RowId> ids;
    EXPECT_THROW(shown.idsAt(1, 2, ids), std::out_of_range);
    EXPECT_THROW(shown.idsAt(1, 0, ids), std::out_of_range);
    EXPECT_TRUE(ids.empty());
}

}  // namespace
