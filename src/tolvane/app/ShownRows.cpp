#include "ShownRows.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace {

// The span of a Fenwick node: node i (1-based) counts positions (i - lowBit(i), i].
size_t lowBit(size_t i) {
    return i & (~i + 1);
}

}  // namespace

void ShownRows::append(RowId id) {
    ids_.push_back(id);
    shownAt_.push_back(1);
    // The new node's span is itself plus the spans of the nodes i - 1, i - 2, i - 4, ... that
    // end just below it, all of which exist already.
    const size_t i = ids_.size();
    int count = 1;
    for (size_t step = 1; step < lowBit(i); step <<= 1) {
        count += tree_[i - step - 1];
    }
    tree_.push_back(count);
    ++shown_;
}

int64_t ShownRows::positionOf(RowId id) const {
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    return it != ids_.end() && *it == id ? it - ids_.begin() : -1;
}

int ShownRows::shownBefore(size_t end) const {
    int count = 0;
    for (size_t i = end; i > 0; i -= lowBit(i)) {
        count += tree_[i - 1];
    }
    return count;
}

int ShownRows::rowOf(RowId id) const {
    const int64_t position = positionOf(id);
    return position >= 0 && shownAt_[position] != 0 ? shownBefore(static_cast<size_t>(position))
                                                    : -1;
}

int ShownRows::remove(RowId id) {
    const int64_t position = positionOf(id);
    if (position < 0 || shownAt_[position] == 0) {
        return -1;
    }
    const int row = shownBefore(static_cast<size_t>(position));
    shownAt_[position] = 0;
    for (size_t i = static_cast<size_t>(position) + 1; i <= tree_.size(); i += lowBit(i)) {
        --tree_[i - 1];
    }
    --shown_;
    if (ids_.size() - static_cast<size_t>(shown_) > static_cast<size_t>(shown_)) {
        compact();
    }
    return row;
}

size_t ShownRows::positionOfRow(int row) const {
    // Walk down from the widest node to the longest prefix that holds no more than `row` shown
    // ids; the position right after it holds the row's id.
    size_t prefix = 0;
    int passed = row;
    for (size_t step = std::bit_floor(tree_.size()); step > 0; step >>= 1) {
        if (prefix + step <= tree_.size() && tree_[prefix + step - 1] <= passed) {
            prefix += step;
            passed -= tree_[prefix - 1];
        }
    }
    return prefix;
}

RowId ShownRows::idAt(int row) const {
    if (row < 0 || row >= shown_) {
        throw std::out_of_range("ShownRows::idAt: no row " + std::to_string(row));
    }
    return ids_[positionOfRow(row)];
}

void ShownRows::idsAt(int first, int last, std::vector<RowId>& ids) const {
    if (first < 0 || first > last || last >= shown_) {
        throw std::out_of_range("ShownRows::idsAt: no rows " + std::to_string(first) + " to " +
                                std::to_string(last));
    }
    // Removed ids never outnumber shown ones, so the walk passes at most about twice the rows.
    size_t position = positionOfRow(first);
    for (int row = first; row <= last; ++position) {
        if (shownAt_[position] != 0) {
            ids.push_back(ids_[position]);
            ++row;
        }
    }
}

void ShownRows::clear() {
    ids_ = {};
    shownAt_ = {};
    tree_ = {};
    shown_ = 0;
}

void ShownRows::compact() {
    size_t kept = 0;
    for (size_t position = 0; position < ids_.size(); ++position) {
        if (shownAt_[position] != 0) {
            ids_[kept++] = ids_[position];
        }
    }
    ids_.resize(kept);
    shownAt_.assign(kept, 1);
    // Every position is shown now: build the tree in one pass, each node adding its count to
    // the next node whose span covers it.
    tree_.assign(kept, 1);
    for (size_t i = 1; i <= kept; ++i) {
        const size_t parent = i + lowBit(i);
        if (parent <= kept) {
            tree_[parent - 1] += tree_[i - 1];
        }
    }
}
