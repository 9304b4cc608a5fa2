#pragma once

#include "PcapNet.h"

#include <memory>
#include <string>
#include <vector>

class PacketHandler;
class TSniffThread;

// Starts and stops capture runs on the selected adapter: each run opens the adapter and runs
// its own capture thread. Stopping breaks the loop and never waits; the thread ends by itself
// once the library returns from its current read.
class CaptureRun {
  public:
    static constexpr int kSnapshotLength = 65536;
    static constexpr int kReadTimeoutMs = 1000;

    enum class StartResult { Started, NoDeviceList, AdapterMissing, OpenFailed };

    CaptureRun(const PcapNet& pcap, PacketHandler& handler);
    ~CaptureRun();

    StartResult start(const std::string& adapter);
    void stop();
    // Ends every run and waits for its thread (at most one read timeout).
    void shutdown();

  private:
    const PcapNet& pcap_;
    PacketHandler& handler_;
    TSniffThread* Sniffer = nullptr;  // the most recently started run
    // Every run's thread, kept until the program ends so none outlives the library it calls.
    std::vector<std::unique_ptr<TSniffThread>> threads_;
};
