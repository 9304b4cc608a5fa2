#include "HarvestSettings.h"

#include "tolvane/capture/FrameText.h"

void HarvestSettings::setAdvertisement(const std::string& address) {
    std::lock_guard lock(mutex_);
    advertisement_ = lowerAscii(address);
}

void HarvestSettings::setBannerLocation(const std::string& address) {
    std::lock_guard lock(mutex_);
    bannerLocation_ = lowerAscii(address);
}

bool HarvestSettings::excluded(const std::string& lowerAddress) const {
    std::lock_guard lock(mutex_);
    return lowerAddress == advertisement_ || lowerAddress == bannerLocation_;
}

void HarvestSettings::setCategoryView(const std::string& caption) {
    std::lock_guard lock(mutex_);
    categoryView_ = caption;
}

std::string HarvestSettings::categoryView() const {
    std::lock_guard lock(mutex_);
    return categoryView_;
}
