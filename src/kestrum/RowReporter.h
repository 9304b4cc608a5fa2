#pragma once

#include "DownloadWorker.h"

#include <memory>
#include <mutex>
#include <string>

class KestrumWindow;
struct TaskRecord;

// The worker's way back to the window: the window may be gone by the time a worker reports.
struct WindowLink {
    std::mutex mutex;
    KestrumWindow* window = nullptr;
};

// Hands a worker's changes to the window's thread, in order; the window finds the row again
// by its path. The done count travels in the task's shared counter instead, which the row
// reads whenever it is drawn.
class RowReporter : public TaskReporter {
  public:
    RowReporter(std::shared_ptr<WindowLink> link, std::string path);

    void setLog(const std::string& text) override;
    void appendLog(const std::string& text) override;
    void setSize(const std::string& text) override;
    void setState(int state) override;
    void showMessage(const std::string& text) override;
    void certificateRefused(const CertificateInfo& certificate) override;
    // The worker's last word, after everything it reported before.
    void ended(const DownloadWorker* worker);

  private:
    template <typename Change>
    void post(Change change);

    std::shared_ptr<WindowLink> link_;
    std::string path_;
};
