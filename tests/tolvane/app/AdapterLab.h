#pragma once

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A private network for the adapter test, made before main() starts any thread: the test
// process gets a network and a mount namespace of its own. Adapters "at1", "at2", "at3" are
// veth ends (10.211.N.1 for atN), each joined to a peer namespace; only at2's peer holds
// the test site, an HTTP server at 10.211.2.2 port 80 that sends its page in many small
// segments. Adapter "at6" has IPv6 only, the unique-local fd00:6::1, and its peer holds
// the same site at [fd00:6::2] port 80 (and answers at fd00:6::3 too). This process's own
// /etc/hosts names the sites "site.adaptertest" and "site6.adaptertest" (IPv6 only), and its own
// /etc/resolv.conf points at a name server that is not there, so a name that is not in the hosts
// file fails at once and no query leaves the namespace. IPv6 is off on every other adapter, so an
// idle one carries no frame at all.
class AdapterLab {
  public:
    static constexpr const char* kSiteAddress = "10.211.2.2";
    static constexpr const char* kSiteName = "site.adaptertest";
    static constexpr int kIpv6Adapter = 6;
    static constexpr const char* kSite6Address = "fd00:6::2";
    static constexpr const char* kSite6Name = "site6.adaptertest";
    // A second address of at6's peer, where nothing listens.
    static constexpr const char* kOther6Address = "fd00:6::3";

    AdapterLab();
    ~AdapterLab();
    AdapterLab(const AdapterLab&) = delete;
    AdapterLab& operator=(const AdapterLab&) = delete;

    // Why the lab could not be made; empty when it stands.
    const std::string& problem() const { return problem_; }

    // Exactly these adapters exist (at2 always does: it leads to the site); of 1, 3 and 6.
    void useAdapters(const std::set<int>& numbers);

    // The request lines and Host headers the site has answered, in order.
    std::vector<std::string> requests() const;

  private:
    std::string make();
    bool makeAdapter(int number);
    std::string peer(int number) const;
    // Starts the site's server on address port 80 in peer number's namespace; false when
    // it cannot listen.
    bool startServer(int number, const char* address);
    void serve(int listener);

    std::string problem_;
    std::set<int> adapters_;
    std::vector<int> listeners_;
    std::vector<std::thread> servers_;
    mutable std::mutex requestsMutex_;
    std::vector<std::string> requests_;
};
