#pragma once

#include "common/GbkCodec.h"

#include <string>

// Sections, keys and defaults of the settings files, spelled once for every program. Names
// are matched without regard to case.
namespace settingkeys {

// setting.ini: Tolvane's and novrel's settings, shipped in the program folder.
inline const std::string kFileName = "setting.ini";
inline const std::string kSystem = "system";
inline const std::string kFileType = "FileType";

inline const std::string kTitle = "title";
inline const std::string kAutoRun = "autoRun";
inline const std::string kRepeatUrl = "repeatURL";
inline const std::string kAdaptorName = "AdaptorName";
inline const std::string kDefaultDl = "DefaultDL";
inline const std::string kDownloadPath = "DownloadPath";
inline const std::string kVersion = "version";
// The same key as kVersion, as the updater writes it.
inline const std::string kUpdaterVersion = "Version";
inline const std::string kDriverHost = "driverHost";
inline const std::string kTestSite = "testSite";
// Written into the FileType section before the updater starts; no part of the suite reads
// them.
inline const std::string kWindowHandle = "hwnd";
inline const std::string kUpdatePath = "uppath";
// The vendor's web server: the banner, the home page, the update files and the updater all
// derive from it.
inline const std::string kVendorHost = "vendorHost";
// The TLS key log file the capture reads and the browser started from Tolvane writes; empty:
// the default one in the user's private runtime folder.
inline const std::string kKeyLogFile = "sslKeyLogFile";
// The kernel's buffer for a capture run's frames, in MiB, and the most rows the capture list
// keeps while packets are listed.
inline const std::string kCaptureBufferMb = "captureBufferMB";
inline const std::string kPacketListRows = "packetListRows";

// "List undefined types" in the FileType section, beside one key per category: spelled here
// in UTF-8, held in the file in GBK.
inline constexpr const char* kUndefinedTypesText = "未定义类型";
inline const std::string& undefinedTypes() {
    static const std::string key = gbk::fromUtf8(kUndefinedTypesText);
    return key;
}

// The adapter stored when none has been chosen.
inline const std::string kNoAdapter = "???";
inline const std::string kDefaultVendorHost = "tolvane.example.org";
inline const std::string kDefaultTestSite = "www.example.com";

// downpath.ini: Kestrum's settings, in the program folder next to its task file.
namespace downpath {

inline const std::string kFileName = "downpath.ini";
inline const std::string kDownpath = "downpath";
inline const std::string kPath = "path";
// Seconds a download may receive nothing before it fails.
inline const std::string kReadTimeout = "readTimeout";
inline constexpr int kDefaultReadTimeout = 60;
inline const std::string kSystem = "system";
inline const std::string kShutdownCommand = "shutdownCommand";
inline const std::string kDefaultShutdownCommand = "systemctl poweroff";

}  // namespace downpath

}  // namespace settingkeys
