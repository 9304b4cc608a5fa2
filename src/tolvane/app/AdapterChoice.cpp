#include "AdapterChoice.h"

#include "common/ProfileFile.h"
#include "common/SettingKeys.h"

#include <algorithm>

AdapterChoice::AdapterChoice(ProfileFile& settings, QObject* parent)
    : QObject(parent), settings_(settings), selected_(settingkeys::kNoAdapter) {}

AdapterChoice::Listing AdapterChoice::list(const PcapNet& pcap) {
    selected_ = settings_.readString(settingkeys::kSystem, settingkeys::kAdaptorName,
                                     settingkeys::kNoAdapter);
    if (!pcap.bound()) {
        return Listing::LibraryMissing;
    }
    assign(listAdapters(pcap).value_or(std::vector<Adapter>{}));
    const bool found =
        std::any_of(adapters_.begin(), adapters_.end(),
                    [this](const Adapter& adapter) { return adapter.name == selected_; });
    return found ? Listing::SelectedFound : Listing::SelectedMissing;
}

void AdapterChoice::assign(std::vector<Adapter> adapters) {
    adapters_ = std::move(adapters);
    statuses_.assign(adapters_.size(), Status::None);
    emit listed();
}

void AdapterChoice::select(int index) {
    selected_ = adapters_.at(static_cast<size_t>(index)).name;
    emit selected(index);
    settings_.writeString(settingkeys::kSystem, settingkeys::kAdaptorName, selected_);
}

void AdapterChoice::follow(int index) {
    selected_ = adapters_.at(static_cast<size_t>(index)).name;
}

void AdapterChoice::setStatus(int index, Status status) {
    statuses_.at(static_cast<size_t>(index)) = status;
    emit statusChanged(index, status);
}

int AdapterChoice::firstUsable() const {
    const auto usable = std::find(statuses_.begin(), statuses_.end(), Status::Usable);
    return usable == statuses_.end() ? -1 : static_cast<int>(usable - statuses_.begin());
}
