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
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
        server_.join();
        ::close(listener_);
    }
    for (int number : {1, 2, 3}) {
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
                                       kSiteName + "\n") ||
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
    for (int number : {1, 2, 3}) {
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

    // The site's server runs in at2's peer namespace.
    std::promise<int> ready;
    std::future<int> listening = ready.get_future();
    server_ = std::thread([this, &ready] {
        const int ns = ::open(("/run/netns/" + peer(2)).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        ::close(ns);
        const int listener = entered ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kSitePort);
        ::inet_pton(AF_INET, kSiteAddress, &address.sin_addr);
        const bool ok =
            listener >= 0 &&
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 8) == 0;
        ready.set_value(ok ? listener : -1);
        if (ok) {
            serve(listener);
        }
    });
    listener_ = listening.get();
    if (listener_ < 0) {
        server_.join();
        return "cannot start the test site's server";
    }
    return {};
}

bool AdapterLab::makeAdapter(int number) {
    const std::string n = std::to_string(number);
    const std::string subnet = "10.211." + n + ".";
    const std::string exec = "ip netns exec " + peer(number) + " ";
    for (const std::string& step : {
             "ip link add at" + n + " type veth peer name ap" + n + " netns " + peer(number),
             "ip addr add " + subnet + "1/24 dev at" + n,
             exec + "ip addr add " + subnet + "2/24 dev ap" + n,
             exec + "ip link set ap" + n + " up",
             "ip link set at" + n + " up",
         }) {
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
    for (int number : {1, 3}) {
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
