#pragma once

#include "PcapNet.h"

#include <optional>
#include <string>
#include <vector>

// One capture adapter as the library's device list gives it.
struct Adapter {
    std::string name;         // opens the adapter
    std::string description;  // for people; the device name when the library gives none
};

// The library's device list in its order, or nothing when it cannot be read.
std::optional<std::vector<Adapter>> listAdapters(const PcapNet& pcap);
