#include "TaskList.h"

#include "TaskFile.h"
#include "common/IntegerText.h"

#include <algorithm>

namespace {

// The size cell as a number of bytes; 0 for "未知大小" or an empty cell.
uint64_t sizeOf(const std::string& cell) {
    return integertext::parseDecimal(cell).value_or(0);
}

}  // namespace

int TaskList::FindLV(const std::string& path) const {
    const auto found = serialOfPath_.find(path);
    if (found == serialOfPath_.end()) {
        return -1;
    }
    const auto row = std::lower_bound(
        rows_.begin(), rows_.end(), found->second,
        [](const std::unique_ptr<Row>& r, uint64_t serial) { return r->serial < serial; });
    return static_cast<int>(row - rows_.begin());
}

int TaskList::add(std::unique_ptr<TaskRecord> record, std::string urlCell, std::string sizeCell) {
    if (!serialOfPath_.try_emplace(record->SavePath, nextSerial_).second) {
        return -1;
    }
    const auto state = static_cast<TaskState>(record->shared->state.load());
    rows_.push_back(std::make_unique<Row>(
        Row{nextSerial_++, std::move(record), std::move(sizeCell), {}, std::move(urlCell), state}));
    return count() - 1;
}

void TaskList::remove(int row) {
    TaskRecord& removed = record(row);
    removed.shared->removed = true;
    serialOfPath_.erase(removed.SavePath);
    rows_.erase(rows_.begin() + row);
}

TaskState TaskList::state(int row) const {
    return at(row).state;
}

void TaskList::setState(int row, TaskState state) {
    at(row).state = state;
    record(row).shared->state = state;
}

void TaskList::setSize(int row, std::string sizeCell) {
    at(row).size = std::move(sizeCell);
}

void TaskList::setSpeed(int row, std::string speedCell) {
    at(row).speed = std::move(speedCell);
}

TaskCells TaskList::cells(int row) const {
    const Row& r = at(row);
    TaskCells cells{
        taskfile::fileNamePart(r.record->SavePath), r.size, {}, {}, r.speed, r.url, state(row)};
    const int64_t done = r.record->shared->done;
    if (done != TaskShared::kNoDone) {
        cells.done = std::to_string(done);
        if (const uint64_t size = sizeOf(r.size); size > 0) {
            cells.percent = taskfile::percent(static_cast<uint64_t>(done), size);
        }
    }
    return cells;
}
