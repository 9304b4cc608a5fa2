#pragma once

#include "tolvane/capture/AdapterList.h"

#include <QObject>
#include <string>
#include <vector>

class PcapNet;
class ProfileFile;

// The adapters of this run and the one that capture runs open (SelectedAdapter). The main
// window's adapter menu and the settings window's adapter table both follow it; neither
// knows the other. It also keeps each adapter's result in the last adapter test.
class AdapterChoice : public QObject {
    Q_OBJECT
  public:
    enum class Listing { LibraryMissing, SelectedFound, SelectedMissing };
    enum class Status { None, Testing, Usable, Unusable };

    explicit AdapterChoice(ProfileFile& settings, QObject* parent = nullptr);

    // Once per run: SelectedAdapter becomes the stored AdaptorName ("???" when none is
    // stored) and the library's adapters are listed (none when its list cannot be read).
    Listing list(const PcapNet& pcap);
    // The adapters of this run, each without a test result.
    void assign(std::vector<Adapter> adapters);

    const std::vector<Adapter>& adapters() const { return adapters_; }
    int count() const { return static_cast<int>(adapters_.size()); }
    const std::string& SelectedAdapter() const { return selected_; }

    // Selects adapter index and stores it as AdaptorName at once. The followers have been
    // told before the write, which raises ProfileFile::WriteError when it is refused.
    void select(int index);
    // While the adapter test tries adapter index: capture runs open it, nothing is stored.
    void follow(int index);

    Status status(int index) const { return statuses_.at(static_cast<size_t>(index)); }
    void setStatus(int index, Status status);
    // The first adapter from the top that the last test found usable, or -1.
    int firstUsable() const;

    // Asks the main window for what follows a listing: the capture driver's offer when the
    // library is missing, an adapter test when the selected adapter is not listed.
    void wantDriverOffer() { emit driverOfferWanted(); }
    void wantTest() { emit testWanted(); }

  signals:
    void listed();
    void selected(int index);
    void statusChanged(int index, AdapterChoice::Status status);
    void driverOfferWanted();
    void testWanted();

  private:
    ProfileFile& settings_;
    std::vector<Adapter> adapters_;
    std::vector<Status> statuses_;
    std::string selected_;
};
