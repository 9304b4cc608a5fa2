#pragma once

#include "CaptureStore.h"
#include "Extractor.h"
#include "FileTypeCatalogue.h"
#include "HarvestSettings.h"
#include "StreamHarvest.h"
#include "common/CacheLine.h"
#include "tolvane/capture/CaptureRun.h"
#include "tolvane/capture/LocalAddresses.h"
#include "tolvane/capture/PacketHandler.h"
#include "tolvane/capture/RequestQueue.h"

// Everything a capture run works on, without any widget: the local addresses, the request
// queue and the extractor that drains it, the stream layer beside it, the catalogue, the
// capture lists and the packet handler that feeds them, and the runs themselves.
struct CaptureCore {
    explicit CaptureCore(const PcapNet& library, LocalAddressList::Source localSource = GetIPList)
        : pcap(library),
          localAddresses(std::move(localSource)),
          handler(localAddresses, queue, store),
          run(library, handler) {
        queue.setExtractor(
            [this](const QueuedPayload& payload, const std::string& endpoint, bool outgoing) {
                extractor.Searchs(payload, endpoint, outgoing);
            });
        handler.setConnectionFrames(&streams);
    }

    const PcapNet& pcap;  // the capture library, also for reading capture files
    // A capture file is harvested on two threads at once: the reading thread finds the rows
    // (handler, extractor, streams, catalogue) and the harvest thread lists them (store). Each
    // part begins a cache line of its own, so one thread's writes do not slow the other's reads.
    alignas(kCacheLine) LocalAddressList localAddresses;
    alignas(kCacheLine) RequestQueue queue;
    alignas(kCacheLine) CaptureStore store;
    alignas(kCacheLine) CatalogueHolder catalogue;
    alignas(kCacheLine) HarvestSettings harvest;
    alignas(kCacheLine) PacketHandler handler;
    alignas(kCacheLine) Extractor extractor{store, catalogue, harvest, handler.skew};
    // No key log until one is named: encrypted connections are then only counted.
    alignas(kCacheLine) StreamHarvest streams{extractor, localAddresses, {}};
    alignas(kCacheLine) CaptureRun run;
};
