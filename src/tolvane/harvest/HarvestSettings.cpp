#include "HarvestSettings.h"

#include "common/AsciiText.h"
#include "common/SettingKeys.h"

void HarvestSettings::load(const ProfileFile* settings) {
    const std::string host =
        settings != nullptr ? settings->readString(settingkeys::kSystem, settingkeys::kVendorHost,
                                                   settingkeys::kDefaultVendorHost)
                            : settingkeys::kDefaultVendorHost;
    const std::string advertisement = "http://" + host + "/admax.htm";
    setAdvertisement(advertisement);
    setBannerLocation(advertisement);
    repeatUrl = settings != nullptr &&
                settings->readBool(settingkeys::kSystem, settingkeys::kRepeatUrl, false);
}

std::string HarvestSettings::advertisement() const {
    std::lock_guard lock(mutex_);
    return advertisement_;
}

void HarvestSettings::setAdvertisement(const std::string& address) {
    std::lock_guard lock(mutex_);
    advertisement_ = lowerAscii(address);
}

void HarvestSettings::setBannerLocation(const std::string& address) {
    std::lock_guard lock(mutex_);
    bannerLocation_ = lowerAscii(address);
}

bool HarvestSettings::excluded(std::string_view address) const {
    std::lock_guard lock(mutex_);
    return equalsLowerAscii(address, advertisement_) || equalsLowerAscii(address, bannerLocation_);
}

void HarvestSettings::setCategoryView(const std::string& caption) {
    std::lock_guard lock(mutex_);
    categoryView_ = caption;
    categoryViewOpen_ = !caption.empty();
}

std::string HarvestSettings::categoryView() const {
    std::lock_guard lock(mutex_);
    return categoryView_;
}
