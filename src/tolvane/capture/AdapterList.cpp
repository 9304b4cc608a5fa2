#include "AdapterList.h"

std::optional<std::vector<Adapter>> listAdapters(const PcapNet& pcap) {
    if (!pcap.bound()) {
        return std::nullopt;
    }
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap.findalldevs(&devices, errorBuffer) != 0) {
        return std::nullopt;
    }
    std::vector<Adapter> adapters;
    for (pcap_if_t* device = devices; device != nullptr; device = device->next) {
        std::string name = device->name != nullptr ? device->name : "";
        std::string description = device->description != nullptr ? device->description : name;
        adapters.push_back({std::move(name), std::move(description)});
    }
    pcap.freealldevs(devices);
    return adapters;
}
