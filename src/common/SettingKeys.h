#pragma once

#include <string>

// Sections, keys and defaults of the settings files, spelled once for every program.
namespace settingkeys {

// downpath.ini: Kestrum's settings, in the program folder next to its task file.
namespace downpath {

inline const std::string kFileName = "downpath.ini";
inline const std::string kDownpath = "downpath";
inline const std::string kPath = "path";
inline const std::string kSystem = "system";
inline const std::string kShutdownCommand = "shutdownCommand";
inline const std::string kDefaultShutdownCommand = "systemctl poweroff";

}  // namespace downpath

}  // namespace settingkeys
