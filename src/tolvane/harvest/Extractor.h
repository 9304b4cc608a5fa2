#pragma once

#include "CaptureStore.h"
#include "FileTypeCatalogue.h"
#include "HarvestSettings.h"

#include <atomic>
#include <string>
#include <string_view>

// 1-based position of the first sub in text that begins at or after start; 0 when none.
size_t FindFrom(std::string_view sub, std::string_view text, long start);

// Searchs: turns one queued payload into listed addresses, either from its HTTP request line
// and Host header or, when it holds none, from every "://" in it; each address is cleaned,
// classified and added to the capture list and to the open category view.
class Extractor {
  public:
    Extractor(CaptureStore& store, const CatalogueHolder& catalogue,
              const HarvestSettings& settings, std::atomic<int>& payloadSkew);

    void Searchs(const SharedText& payload, const std::string& endpoint, bool outgoing);

    // The address the scan form makes of the text after one "://", cleaned; empty when
    // nothing usable remains. Exposed for tests.
    static std::string cleanAddress(std::string address);

  private:
    enum class Form { RequestLine, Scan };

    void requestLine(const SharedText& payload, const std::string& endpoint, size_t k);
    void scan(const SharedText& payload, const std::string& endpoint, bool outgoing);
    void addToCategoryView(const std::string& type, const SharedText& address, bool outgoing,
                           Form form, const LvDataPtr& record);

    CaptureStore& store_;
    const CatalogueHolder& catalogue_;
    const HarvestSettings& settings_;
    std::atomic<int>& payloadSkew_;
};
