#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TaskRecord.h"

// The worker's channel to its row. Implementations hand every change to the window's
// thread; the worker never touches a widget. The done count is not reported: the worker
// keeps it in the task's shared counter, which the row reads when it is drawn.
class TaskReporter {
  public:
    virtual ~TaskReporter() = default;
    virtual void setLog(const std::string& text) = 0;
    virtual void appendLog(const std::string& text) = 0;
    virtual void setSize(const std::string& text) = 0;
    virtual void setState(int state) = 0;
    virtual void showMessage(const std::string& text) = 0;
};

// tdownfilethread's body: replays the request over a plain TCP connection, IPv6 or IPv4, and
// writes the answer's body to the task's file, a new one or the end of the existing one for a
// partial answer. Counts and offsets are 64-bit, so files past 4 GiB resume at the right place.
class DownloadWorker {
  public:
    static constexpr size_t kBufferSize = 65557;
    static constexpr size_t kMaxHeader = kBufferSize - 1;

    DownloadWorker(std::string host, uint16_t port, std::string request, std::string savePath,
                   std::shared_ptr<TaskShared> shared, TaskReporter& reporter);

    void Execute();

    // Body bytes counted in this run; the speed timer reads it on the window's thread.
    uint64_t received() const { return Received; }

    // The speed cell after one more tick of the one-second timer.
    static std::string speedText(uint64_t received, uint32_t ticks);

  private:
    void setState(TaskState state);
    // The task's folder or file cannot be made: says what and why, and the task fails.
    void cannotWrite(const char* what, const std::string& systemPath, int error);
    // The first block, collected until the header is complete; false when none came.
    bool receiveHead(int socket);
    // The body from the first block on, written at the end of file from offset.
    void receiveBody(int socket, int file, uint64_t offset, uint64_t length);

    std::vector<char> buffer_;
    size_t filled_ = 0;
    size_t headerEnd_ = 0;

    std::string Host;
    uint16_t Port;
    std::string Request;
    std::string SavePath;
    std::shared_ptr<TaskShared> shared_;
    TaskReporter& reporter_;
    std::atomic<uint64_t> Received{0};
};
