#include "AddressLister.h"

#include "FileTypeCatalogue.h"
#include "ListBusyScope.h"
#include "common/AsciiText.h"
#include "tolvane/capture/FrameText.h"

void AddressLister::found(const FoundAddress& address) {
    const ListBusyScope busy(store_.ListBusy);
    const CaptureStore::AddressRow row{address.type, frametext::directionText(address.outgoing),
                                       address.address, address.record};
    if (settings_.repeatUrl) {
        store_.append(CaptureList::All, row);
    } else if (!store_.appendDeduplicated(CaptureList::All, row, address.request)) {
        // A newer request replaces the older row; a scanned repeat leaves it.
        return;
    }
    addToCategoryView(address);
}

void AddressLister::addToCategoryView(const FoundAddress& address) {
    if (!settings_.categoryViewOpen()) {
        return;  // "全部": no category view is open
    }
    const std::string caption = settings_.categoryView();
    if (caption.empty()) {
        return;  // closed meanwhile
    }
    if (address.type.find(Catalogue::viewFilter(caption)) == std::string_view::npos) {
        return;
    }
    // The view's duplicate rule holds whatever chk5 says. The older row's address is this very
    // one, so the rule reads it off the new row.
    store_.appendDeduplicated(
        CaptureList::Category,
        {{}, frametext::directionText(address.outgoing), address.address, address.record},
        address.request ||
            (address.outgoing && equalsLowerAscii(address.address.substr(0, 7), "http://")));
}
