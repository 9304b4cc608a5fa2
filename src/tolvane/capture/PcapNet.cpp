#include "PcapNet.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool resolve(void* module, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(dlsym(module, name));
    return entry != nullptr;
}

}  // namespace

const std::vector<std::string>& PcapNet::defaultLibraryNames() {
    static const std::vector<std::string> names = {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"};
    return names;
}

PcapNet::~PcapNet() {
    release();
}

bool PcapNet::bind(const std::vector<std::string>& names) {
    release();
    for (const std::string& name : names) {
        module_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ != nullptr) {
            break;
        }
    }
    if (module_ == nullptr) {
        return false;
    }
    bool complete = resolve(module_, "pcap_findalldevs", findalldevs) &&
                    resolve(module_, "pcap_freealldevs", freealldevs) &&
                    resolve(module_, "pcap_open_live", openLive) &&
                    resolve(module_, "pcap_loop", loop) &&
                    resolve(module_, "pcap_breakloop", breakloop);
    if (!complete) {
        release();
        return false;
    }
    resolve(module_, "pcap_close", close);
    bindFileReading();
    return true;
}

void PcapNet::bindFileReading() {
    const bool complete = close != nullptr &&
                          resolve(module_, "pcap_fopen_offline", fopenOffline) &&
                          resolve(module_, "pcap_next_ex", nextEx);
    if (!complete) {
        fopenOffline = nullptr;
        nextEx = nullptr;
    }
}

void PcapNet::release() {
    if (module_ != nullptr) {
        dlclose(module_);
        module_ = nullptr;
    }
    findalldevs = nullptr;
    freealldevs = nullptr;
    openLive = nullptr;
    loop = nullptr;
    breakloop = nullptr;
    close = nullptr;
    fopenOffline = nullptr;
    nextEx = nullptr;
}
