#pragma once

#include "LocalAddresses.h"

#include <memory>

class QSocketNotifier;

// Keeps the local address list in step with the machine: the kernel reports every address
// that an interface gains or loses (an IPv6 address from a router advertisement, a temporary
// address that replaces an old one, an address the user adds), and each report refreshes the
// list at once, so frames to and from a new address get their direction right. Works on the
// thread that creates it, which must run an event loop.
class AddressWatcher {
  public:
    explicit AddressWatcher(LocalAddressList& addresses);
    ~AddressWatcher();
    AddressWatcher(const AddressWatcher&) = delete;
    AddressWatcher& operator=(const AddressWatcher&) = delete;

    // False when the kernel's reports cannot be had: the list then changes only when it is
    // refreshed at the start of a capture run.
    bool watching() const { return socket_ >= 0; }

  private:
    void readReports();

    LocalAddressList& addresses_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
