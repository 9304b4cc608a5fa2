#pragma once

#include "TaskRecord.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

// What the new-task dialog reads and changes of the task list it belongs to: the selected
// task, the current folder, new rows and their downloads. The main window is one; the dialog
// knows nothing else of it.
class NewTaskHost {
  public:
    virtual ~NewTaskHost() = default;

    // Lookups by save path and by selection; -1 for none.
    virtual int FindLV(const std::string& path) const = 0;
    virtual int findLVSelect() const = 0;
    virtual TaskRecord* record(int row) = 0;
    virtual QString cell(int row, int column) const = 0;
    virtual void selectRow(int row) = 0;

    // Adds a row for a new task (state -1) and returns it; -1 when the path has one.
    virtual int addTask(std::unique_ptr<TaskRecord> record, const std::string& urlCell) = 0;
    // Starts a worker for the task at path with this request, unless one writes its file.
    virtual void DownFile(const std::string& path, const std::string& host,
                          const std::string& request, uint16_t port) = 0;

    virtual QString currentFolder() const = 0;
    virtual void setCurrentFolder(const QString& folder) = 0;
    // True while the dialog shows the selected task's properties instead of a new task.
    virtual bool propertiesMode() const = 0;
};
