#include "common/HostPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HostPort, SplitsHostFromPort) {
    struct Case {
        const char* name;
        const char* text;
        bool readable;
        std::string host;
        std::optional<std::string> port;
    };
    const Case cases[] = {
        {"name", "www.example.com", true, "www.example.com", std::nullopt},
        {"name and port", "www.example.com:8080", true, "www.example.com", "8080"},
        {"IPv4 and port", "127.0.0.1:81", true, "127.0.0.1", "81"},
        {"IPv6 in brackets", "[::1]", true, "::1", std::nullopt},
        {"IPv6 and port", "[::1]:8080", true, "::1", "8080"},
        {"IPv6 with a zone", "[fe80::1%eth0]:81", true, "fe80::1%eth0", "81"},
        {"bare IPv6 has no port", "2001:db8::1", true, "2001:db8::1", std::nullopt},
        {"port not a number is kept as written", "[::1]:x", true, "::1", "x"},
        {"empty port", "host:", true, "host", ""},
        {"unclosed bracket", "[::1", false, "", std::nullopt},
        {"text after the bracket", "[::1]8080", false, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<hostport::HostPort> split = hostport::split(c.text);
        ASSERT_EQ(split.has_value(), c.readable);
        if (split) {
            EXPECT_EQ(split->host, c.host);
            EXPECT_EQ(split->port, c.port);
        }
    }
}

TEST(HostPort, AnIPv6HostIsBracketedInAnAddress) {
    EXPECT_EQ(hostport::inAddress("::1"), "[::1]");
    EXPECT_EQ(hostport::inAddress("www.example.com"), "www.example.com");
    EXPECT_EQ(hostport::inAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(hostport::join({"::1", "8080"}), "[::1]:8080");
    EXPECT_EQ(hostport::join({"::1", std::nullopt}), "[::1]");
    EXPECT_EQ(hostport::join({"host", "81"}), "host:81");
}

}  // namespace
