#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// A task's state, which is also the index of its state picture.
enum TaskState : int { kNew = -1, kDownloading = 0, kPaused = 1, kFinished = 2, kFailed = 6 };

// LVDATA: the record behind one row of the task list. The state is shared with the task's
// worker, which reads it after every block; the pause command writes it.
struct TaskRecord {
    std::string Host;  // lower case, without port
    uint16_t Port = 80;
    std::string SavePath;  // the task's key
    std::string Request;   // request line and headers joined by CR LF
    std::string Log;       // the latest run's log; never saved
    std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(kNew);
};
