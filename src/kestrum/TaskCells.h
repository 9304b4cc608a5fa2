#pragma once

#include "TaskRecord.h"

#include <string>

// What one row of the task list shows at the moment it is read: the caption, the size,
// done, percentage, speed and URL cells (GBK text) and the state.
struct TaskCells {
    std::string caption;
    std::string size;
    std::string done;
    std::string percent;
    std::string speed;
    std::string url;
    TaskState state = kNew;
};
