#pragma once

#include "CaptureStore.h"
#include "Extractor.h"
#include "FileTypeCatalogue.h"
#include "HarvestSettings.h"
#include "StreamHarvest.h"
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
    LocalAddressList localAddresses;
    RequestQueue queue;
    CaptureStore store;
    CatalogueHolder catalogue;
    HarvestSettings harvest;
    PacketHandler handler;
    Extractor extractor{store, catalogue, harvest, handler.skew};
    // No key log until one is named: encrypted connections are then only counted.
    StreamHarvest streams{extractor, localAddresses, {}};
    CaptureRun run;
};
