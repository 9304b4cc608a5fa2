#pragma once

#include "CaptureStore.h"
#include "HarvestSettings.h"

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

// Where the extractor's finds go, in the order they are found.
class AddressFinds {
  public:
    virtual ~AddressFinds() = default;
    virtual void found(const FoundAddress& address) = 0;
};

// Lists each find in the whole list and in the open category view, by the lists' duplicate
// rules: a newer request replaces the older row, a scanned repeat leaves it (unless repeats are
// listed). The store's ListBusy is set while a find is listed.
class AddressLister : public AddressFinds {
  public:
    AddressLister(CaptureStore& store, const HarvestSettings& settings)
        : store_(store), settings_(settings) {}

    void found(const FoundAddress& address) override;

  private:
    void addToCategoryView(const FoundAddress& address);

    CaptureStore& store_;
    const HarvestSettings& settings_;
};
