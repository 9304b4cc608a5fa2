#include "LocalAddresses.h"

#include "FrameText.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace {

// The address texts of every interface, or of the one named: IPv6 ones (short form, no zone)
// first, then IPv4 ones, each in interface order.
std::vector<std::string> addressTexts(const std::string* device) {
    std::vector<std::string> ipv6;
    std::vector<std::string> ipv4;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return ipv4;
    }
    for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (device != nullptr && *device != entry->ifa_name)) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            ipv4.push_back(frametext::IPToDotted(ntohl(address->sin_addr.s_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            // Written without the zone of a link-local address, as frames carry it.
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            char text[INET6_ADDRSTRLEN];
            if (::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text) != nullptr) {
                ipv6.emplace_back(text);
            }
        }
    }
    ::freeifaddrs(interfaces);
    ipv6.insert(ipv6.end(), ipv4.begin(), ipv4.end());
    return ipv6;
}

}  // namespace

std::vector<std::string> GetIPList() {
    return addressTexts(nullptr);
}

std::vector<std::string> addressesOf(const std::string& device) {
    return addressTexts(&device);
}

LocalAddressList::LocalAddressList(Source source)
    : source_(std::move(source)), addresses_(addressesOf({})) {}

void LocalAddressList::refresh() {
    if (!held_) {
        replace(source_(), Replace::UnlessHeld);
    }
}

void LocalAddressList::hold(std::vector<std::string> addresses) {
    held_ = true;
    assign(std::move(addresses));
}

void LocalAddressList::follow() {
    held_ = false;
    refresh();
}

void LocalAddressList::assign(std::vector<std::string> addresses) {
    replace(std::move(addresses), Replace::Always);
}

void LocalAddressList::replace(std::vector<std::string> addresses, Replace when) {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        // The list may have been held (by a capture file's run, on its own thread) while the
        // source was asked: the held list stays.
        if ((when == Replace::UnlessHeld && held_) || addresses == addresses_.get()->texts) {
            return;
        }
        addresses_.set(addressesOf(std::move(addresses)));
        if (changePending_ || !listener_) {
            return;
        }
        changePending_ = true;
        listener = listener_;
    }
    listener();
}

std::vector<std::string> LocalAddressList::takeChange() {
    std::lock_guard lock(mutex_);
    changePending_ = false;
    return addresses_.get()->texts;
}

std::shared_ptr<const LocalAddressList::Addresses> LocalAddressList::addressesOf(
    std::vector<std::string> texts) {
    auto addresses = std::make_shared<Addresses>();
    for (const std::string& text : texts) {
        // Only a text that is the address's own text can equal a frame's address written out.
        in_addr ipv4{};
        in6_addr ipv6{};
        char written[INET6_ADDRSTRLEN];
        if (::inet_pton(AF_INET, text.c_str(), &ipv4) == 1 &&
            frametext::IPToDotted(ntohl(ipv4.s_addr)) == text) {
            addresses->ipv4.push_back(ntohl(ipv4.s_addr));
        } else if (::inet_pton(AF_INET6, text.c_str(), &ipv6) == 1 &&
                   ::inet_ntop(AF_INET6, &ipv6, written, sizeof written) != nullptr &&
                   text == written) {
            std::array<uint8_t, 16>& bytes = addresses->ipv6.emplace_back();
            std::memcpy(bytes.data(), &ipv6, bytes.size());
        }
    }
    addresses->texts = std::move(texts);
    return addresses;
}

bool LocalAddressList::contains(const std::string& address) const {
    const std::vector<std::string>& texts = addresses_.taken().texts;
    return std::find(texts.begin(), texts.end(), address) != texts.end();
}

bool LocalAddressList::containsIPv4(uint32_t address) const {
    const std::vector<uint32_t>& ipv4 = addresses_.taken().ipv4;
    return std::find(ipv4.begin(), ipv4.end(), address) != ipv4.end();
}

bool LocalAddressList::containsIPv6(const std::array<uint8_t, 16>& address) const {
    const std::vector<std::array<uint8_t, 16>>& ipv6 = addresses_.taken().ipv6;
    return std::find(ipv6.begin(), ipv6.end(), address) != ipv6.end();
}

std::vector<std::string> LocalAddressList::items() const {
    return addresses_.get()->texts;
}

void LocalAddressList::setChangeListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}
