#pragma once

#include "PcapNet.h"

#include <atomic>
#include <mutex>
#include <thread>

class PacketHandler;

// TSniffThread: one capture run's thread, sitting in the library's dispatch loop and handing
// every frame to the packet handler until the loop is broken. Once the loop has returned the
// run's capture handle is closed (when the library can), so a stopped run keeps no socket.
class TSniffThread {
  public:
    TSniffThread(const PcapNet& pcap, PacketHandler& handler);
    ~TSniffThread();  // breaks the loop and waits for the thread
    TSniffThread(const TSniffThread&) = delete;
    TSniffThread& operator=(const TSniffThread&) = delete;

    void SetHandle(pcap_t* handle);
    void start();
    void BreakLoop();
    bool finished() const { return finished_; }

  private:
    void Execute();
    static void PacketCallback(u_char* user, const pcap_pkthdr* header, const u_char* bytes);

    const PcapNet& pcap_;
    PacketHandler& handler_;
    // A break from the window thread and the close after the loop never meet.
    std::mutex handleMutex_;
    pcap_t* handle_ = nullptr;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};
