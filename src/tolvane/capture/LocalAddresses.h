#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Every IPv4 address of the machine as address text, loopback included, in interface order,
// so that the last one is the main interface's.
std::vector<std::string> GetIPList();

// The local address list that the capture thread consults: refreshed from GetIPList and
// read from any thread.
class LocalAddressList {
  public:
    using Source = std::function<std::vector<std::string>()>;

    // source gives the addresses on every refresh: the machine's own by default.
    explicit LocalAddressList(Source source = GetIPList) : source_(std::move(source)) {}

    void refresh();
    void assign(std::vector<std::string> addresses);
    bool contains(const std::string& address) const;
    std::vector<std::string> items() const;

    // Called after every refresh, on the refreshing thread.
    void setChangeListener(std::function<void(const std::vector<std::string>&)> listener);

  private:
    Source source_;
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
    std::function<void(const std::vector<std::string>&)> listener_;
};
