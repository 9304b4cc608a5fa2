#pragma once

#include <atomic>
#include <mutex>
#include <string>

// The user-interface state the extractor consults for every address, kept where the
// capture thread may read it: whether repeated addresses are listed, the two addresses that
// are never listed, and the category view that is open.
class HarvestSettings {
  public:
    std::atomic<bool> repeatUrl{false};

    void setAdvertisement(const std::string& address);   // stored in lower case
    void setBannerLocation(const std::string& address);  // stored in lower case
    // True when the lower-cased address is one of the two that are never listed.
    bool excluded(const std::string& lowerAddress) const;

    // The caption of the open category view, GBK; empty while "全部" is chosen.
    void setCategoryView(const std::string& caption);
    std::string categoryView() const;

  private:
    mutable std::mutex mutex_;
    std::string advertisement_;
    std::string bannerLocation_;
    std::string categoryView_;
};
