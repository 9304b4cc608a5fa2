#include "AddressLister.h"

#include "FileTypeCatalogue.h"
#include "ListBusyScope.h"
#include "common/AsciiText.h"
#include "tolvane/capture/FrameText.h"

#include <optional>
#include <vector>

void AddressLister::found(const FoundAddress& address) {
    found(std::span(&address, 1));
}

void AddressLister::found(std::span<const FoundAddress> addresses) {
    // Each thread that lists keeps its own keys (a stopped capture thread may still list its
    // last frame's finds while a file is listed).
    thread_local std::vector<AddressIndex::Key> keys;
    keys.clear();
    for (const FoundAddress& address : addresses) {
        keys.emplace_back(address.address);
    }

    const ListBusyScope busy(store_.ListBusy);
    CaptureStore::Held held = store_.hold();
    // The category view is looked at once for the run: "全部" (none open) is the common case. It
    // is read under the hold, as the window rebuilds a view it opens under it too: a view
    // changed while the run waited for the store is the one its rows go to.
    std::optional<std::string> viewFilter;
    if (settings_.categoryViewOpen()) {
        if (const std::string caption = settings_.categoryView(); !caption.empty()) {
            viewFilter = Catalogue::viewFilter(caption);
        }
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i + kLookAhead < keys.size()) {
            held.lookAhead(CaptureList::All, keys[i + kLookAhead]);
        }
        list(held, addresses[i], keys[i], viewFilter ? &*viewFilter : nullptr);
    }
}

void AddressLister::list(CaptureStore::Held& store, const FoundAddress& address,
                         const AddressIndex::Key& key, const std::string* viewFilter) {
    const CaptureStore::AddressRow row{address.type, frametext::directionText(address.outgoing),
                                       address.address, address.record};
    if (settings_.repeatUrl) {
        store.append(CaptureList::All, row, key);
    } else if (!store.appendDeduplicated(CaptureList::All, row, key, address.request)) {
        // A newer request replaces the older row; a scanned repeat leaves it.
        return;
    }
    if (viewFilter == nullptr || address.type.find(*viewFilter) == std::string_view::npos) {
        return;  // no category view is open, or the row is not of its kind
    }
    // The view's duplicate rule holds whatever chk5 says. The older row's address is this very
    // one, so the rule reads it off the new row.
    store.appendDeduplicated(
        CaptureList::Category,
        {{}, frametext::directionText(address.outgoing), address.address, address.record}, key,
        address.request ||
            (address.outgoing && equalsLowerAscii(address.address.substr(0, 7), "http://")));
}
