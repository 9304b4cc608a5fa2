#pragma once

#include <atomic>

// Raised from another thread to end a thread's waits at once: a download worker's for its
// server when the task is paused or deleted, a capture file's reader's for a slow source when
// the reading is cancelled. Waits poll its descriptor beside their own. It stays raised.
class Interrupt {
  public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    void raise();
    bool raised() const { return raised_; }
    // Readable once raised: waits poll it beside their own descriptor.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::atomic<bool> raised_{false};
};
