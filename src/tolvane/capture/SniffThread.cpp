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

void TSniffThread::BreakLoop() {
    if (handle_ != nullptr) {
        pcap_.breakloop(handle_);
    }
}

void TSniffThread::Execute() {
    pcap_.loop(handle_, 0, &TSniffThread::PacketCallback, reinterpret_cast<u_char*>(&handler_));
    finished_ = true;
}

void TSniffThread::PacketCallback(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    reinterpret_cast<PacketHandler*>(user)->HandlePacket(bytes, header->caplen);
}
