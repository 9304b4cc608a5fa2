#pragma once

#include "AddressLister.h"
#include "CaptureStore.h"
#include "FileTypeCatalogue.h"
#include "HarvestSettings.h"
#include "common/CacheLine.h"
#include "tolvane/capture/QueuedPayload.h"
#include "tolvane/stream/StreamSink.h"

#include <atomic>
#include <string>
#include <string_view>

// 1-based position of the first sub in text that begins at or after start; 0 when none.
size_t FindFrom(std::string_view sub, std::string_view text, long start);

// Searchs: turns one queued payload into listed addresses, either from its HTTP request line
// and Host header or, when it holds none, from every "://" in it; each address is cleaned,
// classified and handed on as a find: by default listed in the capture list and in the open
// category view at once.
//
// The scan does bounded work whatever the payload holds: an address whose text runs on for
// more than kMaxAddressText bytes is none (no web server takes a request line that long),
// and the address texts one payload yields hold together at most kAddressTextPerPayloadByte
// times the payload's length, so "a://a://a://..." costs about what an ordinary page does.
class Extractor {
  public:
    static constexpr size_t kMaxAddressText = 8192;
    static constexpr size_t kAddressTextPerPayloadByte = 2;

    Extractor(CaptureStore& store, const CatalogueHolder& catalogue,
              const HarvestSettings& settings, PayloadSkewState& payloadSkew);

    void Searchs(const QueuedPayload& payload, const std::string& endpoint, bool outgoing);
    void Searchs(const SharedText& payload, const std::string& endpoint, bool outgoing) {
        Searchs(QueuedPayload(payload), endpoint, outgoing);
    }

    // A request read from a connection's messages (inside TLS, or HTTP/2): listed as a
    // request line is, its request text kept as the row's packet.
    void streamRequest(const StreamRequest& request, const std::string& endpoint, bool outgoing);
    // A piece of a response body's decoded text: scanned for addresses as a payload is.
    void streamBody(std::string_view text, const std::string& endpoint, bool outgoing);

    // Scans a payload that was taken to be scanned later; its finds go to finds.
    void scanNow(const PayloadToScan& payload, AddressFinds& finds);

    // Where the finds made on the calling thread go from now on, whatever the extractor;
    // nullptr: each extractor lists them at once. Another thread's finds are not turned aside.
    static void setThreadFinds(AddressFinds* finds);
    // Lists finds in the store, by its duplicate rules.
    AddressLister& lister() { return lister_; }

    // The address the scan form makes of the text after one "://", cleaned: a part of it,
    // empty when nothing usable remains.
    static std::string_view cleanAddress(std::string_view address);

  private:
    void requestLine(const QueuedPayload& payload, const CatalogueHolder::Snapshot& catalogue,
                     const std::string& endpoint, size_t k, bool hostFromEndpoint);
    // Scans the payload now, or hands it on to be scanned later when the finds take it.
    void scanOrHandOn(const PayloadToScan& payload, const CatalogueHolder::Snapshot& catalogue);
    void scan(const PayloadToScan& payload, const CatalogueHolder::Snapshot& catalogue,
              AddressFinds& finds);
    // A number for the next payload's record, never used before.
    uint64_t nextPayloadNumber() { return ++payloadNumbers_; }
    AddressFinds& finds();

    AddressLister lister_;
    // Taken for every payload on the finding thread, apart from the lister that the listing
    // thread reads for every row.
    alignas(kCacheLine) std::atomic<uint64_t> payloadNumbers_{0};
    const CatalogueHolder& catalogue_;
    const HarvestSettings& settings_;
    PayloadSkewState& payloadSkew_;
};
