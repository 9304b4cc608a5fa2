#include "AdapterLab.h"

#include "support/NetnsLab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

constexpr int kSitePort = 80;
constexpr int kPageSegments = 40;
constexpr int kPeers[] = {1, 2, 3, AdapterLab::kIpv6Adapter};

// Mounts a file of the given text over path, seen by this mount namespace only.
bool privateFile(const std::string& path, const std::string& text) {
    const std::string copy = std::filesystem::temp_directory_path() /
                             ("tolvane-adapterlab-" + std::to_string(::getpid()) +
                              std::filesystem::path(path).filename().string());
    std::ofstream(copy) << text;
    const bool mounted = ::mount(copy.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    std::filesystem::remove(copy);  // the mount keeps the file
    return mounted;
}

}  // namespace

AdapterLab::AdapterLab() {
    problem_ = make();
}

AdapterLab::~AdapterLab() {
    for (size_t i = 0; i < listeners_.size(); ++i) {
        ::shutdown(listeners_[i], SHUT_RDWR);
        servers_[i].join();
        ::close(listeners_[i]);
    }
    for (int number : kPeers) {
        NetnsLab::run("ip netns del " + peer(number));
    }
}

std::string AdapterLab::peer(int number) const {
    return "tolvane-at" + std::to_string(number) + "-" + std::to_string(::getpid());
}

std::string AdapterLab::make() {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return "cannot make a network and mount namespace (needs root)";
    }
    // /sys shows the interfaces of the namespace that mounts it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0 ||
        !privateFile("/etc/hosts", "127.0.0.1 localhost\n" + std::string(kSiteAddress) + " " +
                                       kSiteName + "\n" + kSite6Address + " " + kSite6Name +
                                       "\n") ||
        !privateFile("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")) {
        return "cannot give the test its own hosts file";
    }
    // IPv6 is off before any adapter exists (nothing to do where the kernel has none).
    const std::string ipv6Off =
        "sh -c 'test ! -d /proc/sys/net/ipv6 || { echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6"
        " && echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6; }'";
    if (!NetnsLab::run(ipv6Off) || !NetnsLab::run("ip link set lo up")) {
        return "failed: " + ipv6Off;
    }
    for (int number : kPeers) {
        const std::string exec = "ip netns exec " + peer(number) + " ";
        for (const std::string& step :
             {"ip netns add " + peer(number), exec + ipv6Off, exec + "ip link set lo up"}) {
            if (!NetnsLab::run(step)) {
                return "failed: " + step;
            }
        }
        if (!makeAdapter(number)) {
            return "cannot make adapter at" + std::to_string(number);
        }
    }

    // The site's servers run in at2's and at6's peer namespaces.
    if (!startServer(2, kSiteAddress) || !startServer(kIpv6Adapter, kSite6Address)) {
        return "cannot start the test site's server";
    }
    return {};
}

bool AdapterLab::startServer(int number, const char* address) {
    std::promise<int> ready;
    std::future<int> listening = ready.get_future();
    std::thread server([this, number, address, &ready] {
        const int ns = ::open(("/run/netns/" + peer(number)).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        ::close(ns);
        sockaddr_storage local{};
        socklen_t length = 0;
        if (auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
            ::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(kSitePort);
            length = sizeof *v4;
        } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
                   ::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(kSitePort);
            length = sizeof *v6;
        }
        const int listener =
            entered && length > 0 ? ::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        const bool ok = listener >= 0 &&
                        ::bind(listener, reinterpret_cast<sockaddr*>(&local), length) == 0 &&
                        ::listen(listener, 8) == 0;
        ready.set_value(ok ? listener : -1);
        if (ok) {
            serve(listener);
        }
    });
    const int listener = listening.get();
    if (listener < 0) {
        server.join();
        return false;
    }
    listeners_.push_back(listener);
    servers_.push_back(std::move(server));
    return true;
}

bool AdapterLab::makeAdapter(int number) {
    const std::string n = std::to_string(number);
    const std::string exec = "ip netns exec " + peer(number) + " ";
    std::vector<std::string> steps = {"ip link add at" + n + " type veth peer name ap" + n +
                                      " netns " + peer(number)};
    if (number == kIpv6Adapter) {
        // IPv6 on this pair alone, with no link-local address, no router solicitation and no
        // duplicate detection: each end holds its unique-local address only.
        for (const auto& [prefix, device] :
             {std::pair{std::string(), "at" + n}, {exec, "ap" + n}}) {
            for (const char* setting :
                 {"addr_gen_mode=1", "router_solicitations=0", "disable_ipv6=0"}) {
                steps.push_back(prefix + "sysctl -qw net.ipv6.conf." + device + "." + setting);
            }
        }
        steps.push_back("ip addr add fd00:" + n + "::1/64 dev at" + n + " nodad");
        for (const char* address : {kSite6Address, kOther6Address}) {
            steps.push_back(exec + "ip addr add " + address + "/64 dev ap" + n + " nodad");
        }
    } else {
        const std::string subnet = "10.211." + n + ".";
        steps.push_back("ip addr add " + subnet + "1/24 dev at" + n);
        steps.push_back(exec + "ip addr add " + subnet + "2/24 dev ap" + n);
    }
    steps.push_back(exec + "ip link set ap" + n + " up");
    steps.push_back("ip link set at" + n + " up");
    for (const std::string& step : steps) {
        if (!NetnsLab::run(step)) {
            return false;
        }
    }
    adapters_.insert(number);
    // The link comes up a moment later; until then the library lists it last.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string state;
    while (state != "up" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream("/sys/class/net/at" + n + "/operstate") >> state;
    }
    return state == "up";
}

void AdapterLab::useAdapters(const std::set<int>& numbers) {
    for (int number : {1, 3, kIpv6Adapter}) {
        if (numbers.contains(number) && !adapters_.contains(number)) {
            makeAdapter(number);
        } else if (!numbers.contains(number) && adapters_.contains(number)) {
            NetnsLab::run("ip link del at" + std::to_string(number));
            adapters_.erase(number);
        }
    }
}

std::vector<std::string> AdapterLab::requests() const {
    std::lock_guard lock(requestsMutex_);
    return requests_;
}

// Answers each request with a page sent as many small segments, each its own frame, so one
// page load is traffic enough for a trial.
void AdapterLab::serve(int listener) {
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        std::string request;
        char buffer[4096];
        ssize_t got = 0;
        while (request.find("\r\n\r\n") == std::string::npos &&
               (got = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
            request.append(buffer, static_cast<size_t>(got));
        }
        std::string seen = request.substr(0, request.find("\r\n"));
        if (const size_t host = request.find("\r\nHost: "); host != std::string::npos) {
            seen += " | " + request.substr(host + 8, request.find("\r\n", host + 8) - host - 8);
        }
        {
            std::lock_guard lock(requestsMutex_);
            requests_.push_back(seen);
        }

        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html><body>";
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        for (int segment = 0; segment < kPageSegments; ++segment) {
            const std::string line = "<p>line " + std::to_string(segment) + "</p>\n";
            ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::send(client, "</body></html>", 14, MSG_NOSIGNAL);
        ::close(client);
    }
}
