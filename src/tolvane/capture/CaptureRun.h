#pragma once

#include "PcapNet.h"
#include "SniffThread.h"

#include <memory>
#include <string>
#include <vector>

class PacketHandler;

// Starts and stops capture runs on the selected adapter: each run opens the adapter and runs
// its own capture thread. Stopping breaks the loop and never waits; the thread ends by itself
// once the library returns from its current read.
class CaptureRun {
  public:
    static constexpr int kSnapshotLength = 65536;
    static constexpr int kReadTimeoutMs = 1000;
    // The kernel's buffer for a run's frames: room for a burst of a second or more at a
    // hundred thousand frames a second while the capture thread is held up.
    static constexpr int kDefaultBufferMiB = 64;
    static constexpr int kMaxBufferMiB = 2047;  // its bytes still fit the library's int

    enum class StartResult { Started, NoDeviceList, AdapterMissing, OpenFailed };

    CaptureRun(const PcapNet& pcap, PacketHandler& handler);
    ~CaptureRun();

    // Told on the run's capture thread when a run ends by itself. Set before any run starts
    // and changed only while no run is going (after shutdown).
    void setFailureListener(TSniffThread::FailureListener listener);

    // The kernel buffer of the runs started from now on, in MiB (at least 1).
    void setBufferMiB(int mib);
    int bufferMiB() const { return bufferMiB_; }

    StartResult start(const std::string& adapter);
    void stop();
    // Ends every run and waits for its thread (at most one read timeout).
    void shutdown();

  private:
    static constexpr int kMiB = 1024 * 1024;

    const PcapNet& pcap_;
    PacketHandler& handler_;
    int bufferMiB_ = kDefaultBufferMiB;
    TSniffThread::FailureListener failed_;
    TSniffThread* Sniffer = nullptr;  // the most recently started run
    // Every run's thread, kept until the program ends so none outlives the library it calls.
    std::vector<std::unique_ptr<TSniffThread>> threads_;
};
