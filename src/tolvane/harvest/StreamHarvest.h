#pragma once

#include "Extractor.h"
#include "tolvane/capture/LocalAddresses.h"
#include "tolvane/capture/PacketHandler.h"
#include "tolvane/stream/ConnectionChooser.h"
#include "tolvane/stream/FlowTable.h"
#include "tolvane/stream/KeyLog.h"
#include "tolvane/stream/StreamStats.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

// The stream layer beside the per-frame path: the connections worth reading (TLS with the key
// log's secrets, HTTP/2, compressed plain answers) are reassembled and read, and their
// requests and body texts go to the extractor as rows of this machine's traffic.
class StreamHarvest : public ConnectionFrames {
  public:
    StreamHarvest(Extractor& extractor, const LocalAddressList& localAddresses,
                  std::filesystem::path keyLogFile);

    // The key log file the next capture runs read; set while no capture runs.
    void setKeyLogFile(std::filesystem::path file);
    void frame(const ByteReader& frame, const FrameView& view, uint64_t timeMicros) override;
    void clear() override;
    std::string serverName(const ByteReader& frame, const FrameView& view) const override;

    StreamStats stats;

  private:
    std::unique_ptr<StreamSink> sinkFor(const ConnectionChooser::Ends& ends);

    Extractor& extractor_;
    const LocalAddressList& localAddresses_;
    // A stopped run's thread may still finish its frame while the next run begins, so the
    // table is changed under a lock; a frame that can neither belong to a tracked connection
    // nor begin one passes without it.
    std::mutex mutex_;
    std::atomic<bool> tracking_{false};
    std::unique_ptr<KeyLog> keyLog_;
    std::unique_ptr<ConnectionChooser> chooser_;
    std::unique_ptr<FlowTable> table_;
};
