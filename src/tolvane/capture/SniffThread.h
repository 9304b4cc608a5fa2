#pragma once

#include "PcapNet.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

class PacketHandler;

// TSniffThread: one capture run's thread, sitting in the library's dispatch loop and handing
// every frame to the packet handler until the loop is broken. Once the loop has returned the
// run's capture handle is closed (when the library can), so a stopped run keeps no socket.
// A frame whose handling fails (the lists out of room, say) ends the run there: the error
// never reaches the library's loop, and the run's failure listener hears why once the loop
// has returned.
class TSniffThread {
  public:
    // Why a run ended by itself.
    struct Failure {
        bool outOfRoom = false;  // the lists reached the most they can keep
        std::string reason;
    };
    using FailureListener = std::function<void(const Failure&)>;

    TSniffThread(const PcapNet& pcap, PacketHandler& handler, FailureListener failed);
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
    void fail(Failure failure);

    const PcapNet& pcap_;
    PacketHandler& handler_;
    FailureListener failed_;
    std::optional<Failure> failure_;  // only the capture thread touches it
    // A break from the window thread and the close after the loop never meet.
    std::mutex handleMutex_;
    pcap_t* handle_ = nullptr;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};
