#pragma once

#include "common/CacheLine.h"
#include "common/ProfileFile.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

// The user-interface state the extractor consults for every address, kept where the
// capture thread may read it: whether repeated addresses are listed, the two addresses that
// are never listed, and the category view that is open.
class HarvestSettings {
  public:
    std::atomic<bool> repeatUrl{false};

    // What setting.ini says about the harvest, read the same way by the window and by the
    // replay tool: the vendor's host, whose advertisement page (which the banner shows at
    // start) is never listed, and whether repeated addresses are listed. Without a settings
    // file the defaults hold.
    void load(const ProfileFile* settings);
    std::string advertisement() const;

    void setAdvertisement(const std::string& address);   // stored in lower case
    void setBannerLocation(const std::string& address);  // stored in lower case
    // True when the address, in lower case, is one of the two that are never listed.
    bool excluded(std::string_view address) const;

    // The caption of the open category view, GBK; empty while "全部" is chosen.
    void setCategoryView(const std::string& caption);
    std::string categoryView() const;
    // Whether a category view is open: read for every row, so without the lock or a copy.
    bool categoryViewOpen() const { return categoryViewOpen_.load(std::memory_order_relaxed); }

  private:
    // Locked for every request the finding thread reads, apart from the flags that the listing
    // thread reads for every row.
    alignas(kCacheLine) mutable std::mutex mutex_;
    std::string advertisement_;
    std::string bannerLocation_;
    std::string categoryView_;
    alignas(kCacheLine) std::atomic<bool> categoryViewOpen_{false};
};
