#pragma once

#include <atomic>

// Marks the span of one row addition in ListBusy, cleared however the addition ends.
class ListBusyScope {
  public:
    explicit ListBusyScope(std::atomic<bool>& busy) : busy_(busy) { busy_ = true; }
    ~ListBusyScope() { busy_ = false; }
    ListBusyScope(const ListBusyScope&) = delete;
    ListBusyScope& operator=(const ListBusyScope&) = delete;

  private:
    std::atomic<bool>& busy_;
};
