#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "common/ThreadTaken.h"

// Every address of the machine as address text, loopback included: the IPv6 addresses in
// their short form, then the IPv4 addresses in interface order, so that the last one is the
// main interface's IPv4 address (its IPv6 address on a machine without IPv4).
std::vector<std::string> GetIPList();
// The addresses of one adapter, in the same forms and order; none when there is no such one.
std::vector<std::string> addressesOf(const std::string& device);

// The local address list that the capture thread consults: refreshed from GetIPList and
// read from any thread. While the link header is undecided it is refreshed for every frame,
// so whoever shows it is told of a change only when the list really changed, and only once
// until it has taken that change.
class LocalAddressList {
  public:
    using Source = std::function<std::vector<std::string>()>;

    // source gives the addresses on every refresh: the machine's own by default.
    explicit LocalAddressList(Source source = GetIPList);

    void refresh();
    void assign(std::vector<std::string> addresses);
    // While a capture file is read, the list holds the addresses decided for it and refreshes
    // leave it as it is; follow() returns it to the source.
    void hold(std::vector<std::string> addresses);
    void follow();
    bool contains(const std::string& address) const;
    // The same for an address as a frame carries it (IPv4 as its number), without writing its
    // text: true exactly when the address's text is in the list.
    bool containsIPv4(uint32_t address) const;
    bool containsIPv6(const std::array<uint8_t, 16>& address) const;
    std::vector<std::string> items() const;

    // Called on the refreshing thread when the list has changed and the last change has been
    // taken; it is called again only after takeChange().
    void setChangeListener(std::function<void()> listener);
    // The current list; the next change calls the listener again.
    std::vector<std::string> takeChange();

  private:
    enum class Replace { Always, UnlessHeld };
    void replace(std::vector<std::string> addresses, Replace when);

    Source source_;
    std::atomic<bool> held_{false};
    mutable std::mutex mutex_;
    // The texts as given, and those that are an address's own text as numbers.
    struct Addresses {
        std::vector<std::string> texts;
        std::vector<uint32_t> ipv4;
        std::vector<std::array<uint8_t, 16>> ipv6;
    };
    static std::shared_ptr<const Addresses> addressesOf(std::vector<std::string> texts);
    // The list as the calling thread last took it (contains runs for every frame). Replaced
    // under mutex_, with what decides whether to replace it.
    ThreadTaken<Addresses> addresses_;
    std::function<void()> listener_;
    bool changePending_ = false;
};
