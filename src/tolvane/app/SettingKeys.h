#pragma once

#include "common/GbkCodec.h"
#include "common/VendorHost.h"
#include "tolvane/harvest/FileTypeCatalogue.h"
#include "tolvane/harvest/HarvestSettings.h"

#include <string>

// Sections, keys and defaults of setting.ini that more than one window uses.
namespace settingkeys {

inline const std::string kSystem = "system";
inline const std::string kFileType = "FileType";

inline const std::string kTitle = "title";
inline const std::string kAutoRun = "autoRun";
inline const std::string kRepeatUrl = HarvestSettings::repeatUrlKey();
inline const std::string kAdaptorName = "AdaptorName";
inline const std::string kDefaultDl = "DefaultDL";
inline const std::string kDownloadPath = "DownloadPath";
inline const std::string kVersion = "version";
inline const std::string kVendorHost = kVendorHostKey;
inline const std::string kDriverHost = "driverHost";
inline const std::string kTestSite = "testSite";

inline const std::string& undefinedTypes() {
    return Catalogue::undefinedTypesKey();
}

inline const std::string kNoAdapter = "???";
using ::kDefaultVendorHost;
inline const std::string kDefaultTestSite = "www.example.com";

}  // namespace settingkeys
