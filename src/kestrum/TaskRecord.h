#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// A task's state, which is also the index of its state picture.
enum TaskState : int { kNew = -1, kDownloading = 0, kPaused = 1, kFinished = 2, kFailed = 6 };

// What a task shares with its worker: the state (the pause command writes it, the worker
// reads it after every block), whether its row still exists, the bytes of its file, and
// whether a worker is writing that file.
struct TaskShared {
    static constexpr int64_t kNoDone = -1;  // the done cell is empty

    std::atomic<int> state{kNew};
    std::atomic<bool> removed{false};
    // The size of the task's file as the worker last wrote it: the done cell.
    std::atomic<int64_t> done{kNoDone};
    // Set while a worker runs: one file has one writer.
    std::atomic<bool> busy{false};
};

// LVDATA: the record behind one row of the task list.
struct TaskRecord {
    std::string Host;  // lower case, without port
    uint16_t Port = 80;
    std::string SavePath;  // the task's key
    std::string Request;   // request line and headers joined by CR LF
    std::string Log;       // the latest run's log; never saved
    // The SHA-256 fingerprint of a server certificate that failed verification and that the
    // user trusts for this task alone.
    std::string TrustedCertificate;
    std::shared_ptr<TaskShared> shared = std::make_shared<TaskShared>();
};
