#include "TaskList.h"

#include "TaskFile.h"
#include "common/IntegerText.h"

namespace {

// The size cell as a number of bytes; 0 for "未知大小" or an empty cell.
uint64_t sizeOf(const std::string& cell) {
    return integertext::parseDecimal(cell).value_or(0);
}

}  // namespace

int TaskList::FindLV(const std::string& path) const {
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].record->SavePath == path) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

int TaskList::add(std::unique_ptr<TaskRecord> record, std::string urlCell) {
    if (FindLV(record->SavePath) >= 0) {
        return -1;
    }
    const auto state = static_cast<TaskState>(record->shared->state.load());
    rows_.push_back({std::move(record), {}, {}, std::move(urlCell), state});
    return count() - 1;
}

void TaskList::remove(int row) {
    rows_.at(static_cast<size_t>(row)).record->shared->removed = true;
    rows_.erase(rows_.begin() + row);
}

TaskState TaskList::state(int row) const {
    return rows_.at(static_cast<size_t>(row)).state;
}

void TaskList::setState(int row, TaskState state) {
    rows_.at(static_cast<size_t>(row)).state = state;
    record(row).shared->state = state;
}

void TaskList::setSize(int row, std::string sizeCell) {
    rows_.at(static_cast<size_t>(row)).size = std::move(sizeCell);
}

void TaskList::setSpeed(int row, std::string speedCell) {
    rows_.at(static_cast<size_t>(row)).speed = std::move(speedCell);
}

TaskCells TaskList::cells(int row) const {
    const Row& r = rows_.at(static_cast<size_t>(row));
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
