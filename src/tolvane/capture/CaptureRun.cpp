#include "CaptureRun.h"

#include "PacketHandler.h"
#include "SniffThread.h"

#include <cstring>

CaptureRun::CaptureRun(const PcapNet& pcap, PacketHandler& handler)
    : pcap_(pcap), handler_(handler) {}

CaptureRun::~CaptureRun() {
    shutdown();
}

void CaptureRun::shutdown() {
    for (auto& thread : threads_) {
        thread->BreakLoop();
    }
    threads_.clear();  // each waits for its thread
    Sniffer = nullptr;
}

CaptureRun::StartResult CaptureRun::start(const std::string& adapter) {
    if (!pcap_.bound()) {
        return StartResult::NoDeviceList;
    }
    char errorBuffer[PCAP_ERRBUF_SIZE + 1];
    std::memset(errorBuffer, 0, sizeof errorBuffer);
    pcap_if_t* devices = nullptr;
    if (pcap_.findalldevs(&devices, errorBuffer) != 0) {
        return StartResult::NoDeviceList;
    }
    pcap_if_t* match = devices;
    while (match != nullptr && (match->name == nullptr || adapter != match->name)) {
        match = match->next;
    }
    if (match == nullptr) {
        pcap_.freealldevs(devices);
        return StartResult::AdapterMissing;
    }
    pcap_t* handle = pcap_.openLive(match->name, kSnapshotLength, 0, kReadTimeoutMs, errorBuffer);
    pcap_.freealldevs(devices);
    if (handle == nullptr) {
        return StartResult::OpenFailed;
    }

    // Decided anew before the thread runs, so no frame of this run uses the last run's choice.
    handler_.resetRun();

    // Threads of earlier runs that have ended are let go now.
    std::erase_if(threads_, [](const auto& thread) { return thread->finished(); });
    auto thread = std::make_unique<TSniffThread>(pcap_, handler_);
    Sniffer = thread.get();
    Sniffer->SetHandle(handle);
    Sniffer->start();
    threads_.push_back(std::move(thread));
    return StartResult::Started;
}

void CaptureRun::stop() {
    if (Sniffer != nullptr) {
        Sniffer->BreakLoop();
    }
}
