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

// Whether an adapter's frames start with the Ethernet header that frame decoding reads.
// The library's own pseudo-devices ("any" with its cooked header, nflog, nfqueue, usbmon,
// dbus, bluetooth-monitor) are marked as having no connection status and are no loopback;
// an interface of the system tells its hardware type, and only Ethernet and loopback frames
// carry the header (a VPN's tun device gives bare IP). hardwareType is empty for a device
// the system does not know as a network interface.
bool carriesEthernetFrames(bpf_u_int32 libraryFlags, std::optional<int> hardwareType);

// The hardware type the system gives a network interface, or nothing when it names none.
std::optional<int> interfaceHardwareType(const std::string& device);

// The library's adapters that carry Ethernet frames, in its order, or nothing when the
// device list cannot be read.
std::optional<std::vector<Adapter>> listAdapters(const PcapNet& pcap);
