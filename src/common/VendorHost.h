#pragma once

#include <string>

// The vendor's web server when setting.ini names none in key vendorHost of section system:
// the banner, the home page, the update files and the updater all derive from it.
inline const std::string kVendorHostKey = "vendorHost";
inline const std::string kDefaultVendorHost = "tolvane.example.org";
