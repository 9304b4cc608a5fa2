#pragma once

#include "tolvane/harvest/CaptureRowView.h"

#include <cstdint>
#include <vector>

// The ids of the rows a list shows, in row order, with every operation in O(log n), so that a
// list of a million rows keeps up with a live capture that replaces rows all the time.
//
// Ids arrive in ascending order and are kept in one sorted vector together with the ids
// removed since it was last compacted; a Fenwick tree over the vector's positions counts the
// ids still shown, so a row number is a prefix count and the id at a row is found by descent.
// Once removed ids outnumber shown ones the vector is compacted, which bounds the memory under
// an endless stream of replacements.
class ShownRows {
  public:
    // Appends an id greater than every id appended before.
    void append(RowId id);
    // The row the id had, or -1 when it was not shown.
    int remove(RowId id);
    // The row of a shown id, or -1.
    int rowOf(RowId id) const;
    // The id of a row; throws std::out_of_range when there is no such row.
    RowId idAt(int row) const;
    // Appends the ids of the rows first to last to ids, in one walk (a selection of a million
    // rows reads its ids as fast as the plain vector would); throws std::out_of_range unless
    // 0 <= first <= last < size().
    void idsAt(int first, int last, std::vector<RowId>& ids) const;
    int size() const { return shown_; }
    void clear();

  private:
    // Position (0-based) of the id in ids_, or -1 when it is not there.
    int64_t positionOf(RowId id) const;
    // Ids shown at positions [0, end).
    int shownBefore(size_t end) const;
    // Position in ids_ of the id shown at a row.
    size_t positionOfRow(int row) const;
    void compact();

    std::vector<RowId> ids_;        // ascending, shown and removed alike
    std::vector<uint8_t> shownAt_;  // 1 where ids_ holds a shown id
    std::vector<int> tree_;         // Fenwick tree over shownAt_, 1-based: tree_[i - 1]
    int shown_ = 0;
};
