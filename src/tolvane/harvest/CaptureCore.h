#pragma once

#include "CaptureStore.h"
#include "tolvane/capture/CaptureRun.h"
#include "tolvane/capture/LocalAddresses.h"
#include "tolvane/capture/PacketHandler.h"
#include "tolvane/capture/RequestQueue.h"

// Everything a capture run works on, without any widget: the local addresses, the request
// queue, the capture lists and the packet handler that feeds them, and the runs themselves.
struct CaptureCore {
    explicit CaptureCore(const PcapNet& pcap, LocalAddressList::Source localSource = GetIPList)
        : localAddresses(std::move(localSource)),
          handler(localAddresses, queue, store),
          run(pcap, handler) {}

    LocalAddressList localAddresses;
    RequestQueue queue;
    CaptureStore store;
    PacketHandler handler;
    CaptureRun run;
};
