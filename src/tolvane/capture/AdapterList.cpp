#include "AdapterList.h"

#include <net/if_arp.h>

#include <fstream>

bool carriesEthernetFrames(bpf_u_int32 libraryFlags, std::optional<int> hardwareType) {
    const bool loopback = (libraryFlags & PCAP_IF_LOOPBACK) != 0;
    const bool pseudoDevice =
        (libraryFlags & PCAP_IF_CONNECTION_STATUS) == PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE &&
        !loopback;
    if (pseudoDevice) {
        return false;
    }
    return !hardwareType || *hardwareType == ARPHRD_ETHER || *hardwareType == ARPHRD_LOOPBACK;
}

std::optional<int> interfaceHardwareType(const std::string& device) {
    if (device.empty() || device == "." || device == ".." ||
        device.find('/') != std::string::npos) {
        return std::nullopt;
    }
    std::ifstream file("/sys/class/net/" + device + "/type");
    int type = 0;
    if (!(file >> type)) {
        return std::nullopt;
    }
    return type;
}

std::optional<std::vector<Adapter>> listAdapters(const PcapNet& pcap) {
    if (!pcap.bound()) {
        return std::nullopt;
    }
    char errorBuffer[PCAP_ERRBUF_SIZE + 1] = {};
    pcap_if_t* devices = nullptr;
    if (pcap.findalldevs(&devices, errorBuffer) != 0) {
        return std::nullopt;
    }
    std::vector<Adapter> adapters;
    for (pcap_if_t* device = devices; device != nullptr; device = device->next) {
        std::string name = device->name != nullptr ? device->name : "";
        if (!carriesEthernetFrames(device->flags, interfaceHardwareType(name))) {
            continue;
        }
        std::string description = device->description != nullptr ? device->description : name;
        adapters.push_back({std::move(name), std::move(description)});
    }
    pcap.freealldevs(devices);
    return adapters;
}
