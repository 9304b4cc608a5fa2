#include "kestrum/TcpConnect.h"
#include "support/LoopbackListener.h"
#include "support/UnansweredPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Listening {
    explicit Listening(int family) : listener(listenOnLoopback(8, family)) {}
    ~Listening() { ::close(listener.fd); }
    LoopbackListener listener;
};

std::vector<tcpconnect::Address> addressesOf(
    const std::vector<std::pair<const char*, uint16_t>>& hosts) {
    std::vector<tcpconnect::Address> addresses;
    for (const auto& [host, port] : hosts) {
        for (const tcpconnect::Address& address : tcpconnect::ResolveHost(host, port)) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

TEST(TcpConnect, AnAddressWrittenOutResolvesToItself) {
    const std::vector<tcpconnect::Address> v6 = tcpconnect::ResolveHost("::1", 8080);
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0].text(), "[::1]:8080");
    const std::vector<tcpconnect::Address> v4 = tcpconnect::ResolveHost("127.0.0.1", 80);
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(v4[0].text(), "127.0.0.1:80");
}

TEST(TcpConnect, AddressesAreTriedInOrderUntilOneAccepts) {
    const RefusingPort closed(AF_INET6);
    const SilentPort silent(AF_INET6);
    const Listening v6(AF_INET6);
    const Listening v4(AF_INET);
    const std::string v4Text = "127.0.0.1:" + std::to_string(v4.listener.port);
    const std::string v6Text = "[::1]:" + std::to_string(v6.listener.port);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint16_t>> hosts;
        std::string used;  // empty: none accepted
    };
    const Case cases[] = {
        {"IPv6 first when it accepts",
         {{"::1", v6.listener.port}, {"127.0.0.1", v4.listener.port}},
         v6Text},
        {"refused IPv6, then IPv4",
         {{"::1", closed.port}, {"127.0.0.1", v4.listener.port}},
         v4Text},
        {"silent IPv6 given up, then IPv4",
         {{"::1", silent.port}, {"127.0.0.1", v4.listener.port}},
         v4Text},
        {"none accepts", {{"::1", closed.port}, {"::1", silent.port}}, ""},
        {"no address", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tcpconnect::Connected connection =
            tcpconnect::connectFirst(addressesOf(c.hosts), 300ms);
        EXPECT_EQ(connection.address, c.used);
        EXPECT_EQ(connection.socket >= 0, !c.used.empty());
        EXPECT_FALSE(connection.noSocket);
        if (connection.socket >= 0) {
            // Connected sockets do not block: every wait of the worker's can be interrupted.
            EXPECT_NE(::fcntl(connection.socket, F_GETFL) & O_NONBLOCK, 0);
            ::close(connection.socket);
        }
    }
}

}  // namespace
