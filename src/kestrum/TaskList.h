#pragma once

#include "TaskCells.h"
#include "TaskRecord.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The task list without its widget: one row per task in creation order, each found by its
// save path. The done and percentage cells are read from the task's shared counter when a
// row is read, so they never lag the file its worker writes. A path is found without reading
// the other rows, so a list kept for years costs each lookup, addition and removal about what
// a short one does.
class TaskList {
  public:
    int count() const { return static_cast<int>(rows_.size()); }

    // FindLV: the row whose save path equals path byte for byte, or -1.
    int FindLV(const std::string& path) const;

    // Adds a row at the end, in the state its record holds; a path that already has a row
    // adds nothing and gives -1.
    int add(std::unique_ptr<TaskRecord> record, std::string urlCell, std::string sizeCell = {});
    void remove(int row);

    TaskRecord& record(int row) { return *at(row).record; }
    const TaskRecord& record(int row) const { return *at(row).record; }
    TaskState state(int row) const;
    TaskCells cells(int row) const;

    // The state the row shows, which is also the state the task shares with its worker.
    void setState(int row, TaskState state);
    void setSize(int row, std::string sizeCell);
    void setSpeed(int row, std::string speedCell);

  private:
    struct Row {
        // Rows are only ever added at the end, so serials increase along the list and a
        // row's place is found from its serial by halving.
        uint64_t serial = 0;
        std::unique_ptr<TaskRecord> record;
        std::string size;
        std::string speed;
        std::string url;
        // The state as the window last applied it, in order with the log and the cells; the
        // worker's own writes to the shared state reach it through the window's thread.
        TaskState state = kNew;
    };
    Row& at(int row) { return *rows_.at(static_cast<size_t>(row)); }
    const Row& at(int row) const { return *rows_.at(static_cast<size_t>(row)); }

    // Each row on its own, so a removal in the middle moves pointers only.
    std::vector<std::unique_ptr<Row>> rows_;
    std::unordered_map<std::string, uint64_t> serialOfPath_;
    uint64_t nextSerial_ = 0;
};
