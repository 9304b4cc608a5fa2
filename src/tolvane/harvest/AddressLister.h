#pragma once

#include "CaptureStore.h"
#include "HarvestSettings.h"

#include <span>
#include <string>
#include <string_view>

// An address the extractor found, with what it was found in. Its texts are read while it is
// handed on only.
struct FoundAddress {
    std::string_view type;
    std::string_view address;
    bool outgoing = false;
    bool request = false;  // read off a request: a newer one replaces the older row
    CaptureStore::RecordTexts record;
};

// A payload that holds no request line, whose addresses the scan finds.
struct PayloadToScan {
    std::string_view text;
    std::string_view endpoint;
    bool outgoing = false;
};

// Where the extractor's finds go, in the order they are found.
class AddressFinds {
  public:
    virtual ~AddressFinds() = default;
    virtual void found(const FoundAddress& address) = 0;
    // Takes a payload to be scanned later, in its turn among the finds, on another thread;
    // false: it is scanned at once. Its texts are read during the call only.
    virtual bool scanLater(const PayloadToScan& /*payload*/) { return false; }
};

// Lists each find in the whole list and in the open category view, by the lists' duplicate
// rules: a newer request replaces the older row, a scanned repeat leaves it (unless repeats are
// listed). The store's ListBusy is set while finds are listed.
class AddressLister : public AddressFinds {
  public:
    AddressLister(CaptureStore& store, const HarvestSettings& settings)
        : store_(store), settings_(settings) {}

    void found(const FoundAddress& address) override;
    // A run of finds, in order, listed under one hold of the store: each address is looked up
    // in the index a few finds ahead, so the look-ups' cache misses overlap.
    void found(std::span<const FoundAddress> addresses);

  private:
    static constexpr size_t kLookAhead = 8;

    void list(CaptureStore::Held& store, const FoundAddress& address, const AddressIndex::Key& key,
              const std::string* viewFilter);

    CaptureStore& store_;
    const HarvestSettings& settings_;
};
