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
    bindOpenInSteps();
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

void PcapNet::bindOpenInSteps() {
    const bool complete = close != nullptr && resolve(module_, "pcap_create", create) &&
                          resolve(module_, "pcap_set_snaplen", setSnaplen) &&
                          resolve(module_, "pcap_set_promisc", setPromisc) &&
                          resolve(module_, "pcap_set_timeout", setTimeout) &&
                          resolve(module_, "pcap_set_buffer_size", setBufferSize) &&
                          resolve(module_, "pcap_activate", activate);
    if (!complete) {
        create = nullptr;
        setSnaplen = setPromisc = setTimeout = setBufferSize = nullptr;
        activate = nullptr;
    }
}

pcap_t* PcapNet::open(const std::string& device, const OpenOptions& options,
                      char* errorBuffer) const {
    if (opensInSteps()) {
        if (pcap_t* handle = create(device.c_str(), errorBuffer); handle != nullptr) {
            setSnaplen(handle, options.snapshotLength);
            setPromisc(handle, options.promiscuous ? 1 : 0);
            setTimeout(handle, options.readTimeoutMs);
            if (options.bufferBytes > 0) {
                setBufferSize(handle, options.bufferBytes);
            }
            // A warning (a positive result) still gives a working handle.
            if (activate(handle) >= 0) {
                return handle;
            }
            close(handle);
        }
        // The plain open may still succeed where the sized one did not (a buffer the kernel
        // refuses); where it fails too, the run is not started.
    }
    return openLive(device.c_str(), options.snapshotLength, options.promiscuous ? 1 : 0,
                    options.readTimeoutMs, errorBuffer);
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
    create = nullptr;
    setSnaplen = setPromisc = setTimeout = setBufferSize = nullptr;
    activate = nullptr;
}
