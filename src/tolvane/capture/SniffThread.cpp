#include "SniffThread.h"

#include "PacketHandler.h"

TSniffThread::TSniffThread(const PcapNet& pcap, PacketHandler& handler)
    : pcap_(pcap), handler_(handler) {}

TSniffThread::~TSniffThread() {
    if (thread_.joinable()) {
        BreakLoop();
        thread_.join();
    }
}

void TSniffThread::start() {
    thread_ = std::thread(&TSniffThread::Execute, this);
}

void TSniffThread::SetHandle(pcap_t* handle) {
    std::lock_guard lock(handleMutex_);
    handle_ = handle;
}

void TSniffThread::BreakLoop() {
    std::lock_guard lock(handleMutex_);
    if (handle_ != nullptr) {
        pcap_.breakloop(handle_);
    }
}

void TSniffThread::Execute() {
    // Only this thread changes the handle once it runs, so the loop may use it unlocked.
    pcap_.loop(handle_, 0, &TSniffThread::PacketCallback, reinterpret_cast<u_char*>(&handler_));
    {
        std::lock_guard lock(handleMutex_);
        if (pcap_.close != nullptr) {
            pcap_.close(handle_);
            handle_ = nullptr;
        }
    }
    finished_ = true;
}

void TSniffThread::PacketCallback(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    reinterpret_cast<PacketHandler*>(user)->HandlePacket(bytes, header->caplen,
                                                         frameTimeMicros(header->ts));
}
