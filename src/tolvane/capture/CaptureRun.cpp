#include "CaptureRun.h"

#include "AdapterList.h"
#include "PacketHandler.h"
#include "SniffThread.h"

#include <algorithm>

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

void CaptureRun::setFailureListener(TSniffThread::FailureListener listener) {
    failed_ = std::move(listener);
}

void CaptureRun::setBufferMiB(int mib) {
    bufferMiB_ = std::clamp(mib, 1, kMaxBufferMiB);
}

CaptureRun::StartResult CaptureRun::start(const std::string& adapter) {
    // Only an adapter the lists offer can be opened: a stored name of another device is as
    // wrong as one that no longer exists.
    const std::optional<std::vector<Adapter>> adapters = listAdapters(pcap_);
    if (!adapters) {
        return StartResult::NoDeviceList;
    }
    if (std::none_of(adapters->begin(), adapters->end(),
                     [&](const Adapter& listed) { return listed.name == adapter; })) {
        return StartResult::AdapterMissing;
    }
    char errorBuffer[PCAP_ERRBUF_SIZE + 1] = {};
    pcap_t* handle = pcap_.open(adapter,
                                {.snapshotLength = kSnapshotLength,
                                 .promiscuous = false,
                                 .readTimeoutMs = kReadTimeoutMs,
                                 .bufferBytes = bufferMiB_ * kMiB},
                                errorBuffer);
    if (handle == nullptr) {
        return StartResult::OpenFailed;
    }

    // A run still going ends first (the adapter test starts its trials whatever the buttons
    // show), so no two runs feed the handler at once.
    stop();

    // Decided anew before the thread runs, so no frame of this run uses the last run's choice.
    handler_.resetRun();

    // Threads of earlier runs that have ended are let go now.
    std::erase_if(threads_, [](const auto& thread) { return thread->finished(); });
    // The runs' threads end before this object does.
    auto thread = std::make_unique<TSniffThread>(pcap_, handler_,
                                                 [this](const TSniffThread::Failure& failure) {
                                                     if (failed_) {
                                                         failed_(failure);
                                                     }
                                                 });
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
