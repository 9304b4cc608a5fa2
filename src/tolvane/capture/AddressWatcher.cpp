#include "AddressWatcher.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reads per wake-up; reports still waiting wake the notifier again.
constexpr int kMaxReadsPerWake = 64;

int openAddressReports() {
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool reportsAddressChange(const char* data, ssize_t length) {
    auto remaining = static_cast<int>(length);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
        if (message->nlmsg_type == RTM_NEWADDR || message->nlmsg_type == RTM_DELADDR) {
            return true;
        }
    }
    return false;
}

}  // namespace

AddressWatcher::AddressWatcher(LocalAddressList& addresses)
    : addresses_(addresses), socket_(openAddressReports()) {
    if (socket_ < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readReports(); });
}

AddressWatcher::~AddressWatcher() {
    notifier_.reset();
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void AddressWatcher::readReports() {
    alignas(nlmsghdr) char buffer[16384];
    bool changed = false;
    for (int read = 0; read < kMaxReadsPerWake; ++read) {
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == ENOBUFS) {
            changed = true;  // reports lost to a full receive buffer may have named any address
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;  // nothing more to read
        }
        changed = changed || reportsAddressChange(buffer, got);
    }
    // A burst of reports (an interface going down drops all its addresses) is one refresh.
    if (changed) {
        addresses_.refresh();
    }
}
