// Addresses of requests read from connections: the scheme's own port left out, others kept,
// IPv6 literals bracketed.
#include "tolvane/stream/RequestAddress.h"

#include <gtest/gtest.h>

namespace {

struct AuthorityCase {
    const char* name;
    std::string scheme;
    std::string host;
    uint16_t port;
    std::string expected;
};

class AuthorityTest : public ::testing::TestWithParam<AuthorityCase> {};

TEST_P(AuthorityTest, Writes) {
    const AuthorityCase& row = GetParam();
    EXPECT_EQ(requestaddress::authority(row.scheme, row.host, row.port), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthorityTest,
    ::testing::Values(
        AuthorityCase{"HttpsOwnPort", "https", "www.example.org", 443, "www.example.org"},
        AuthorityCase{"HttpsOtherPort", "https", "www.example.org", 8443, "www.example.org:8443"},
        AuthorityCase{"HttpOwnPort", "http", "10.0.0.1", 80, "10.0.0.1"},
        AuthorityCase{"HttpOn443", "http", "10.0.0.1", 443, "10.0.0.1:443"},
        AuthorityCase{"Ipv6", "https", "::1", 8443, "[::1]:8443"},
        AuthorityCase{"Ipv6OwnPort", "https", "fd00::2", 443, "[fd00::2]"}),
    [](const auto& row) { return row.param.name; });

struct AddressCase {
    const char* name;
    std::string scheme;
    std::string authority;
    std::string path;
    std::string expected;
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, Writes) {
    const AddressCase& row = GetParam();
    EXPECT_EQ(requestaddress::address(row.scheme, row.authority, row.path), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressTest,
    ::testing::Values(
        AddressCase{"Plain", "https", "h.example", "/a?b=1", "https://h.example/a?b=1"},
        AddressCase{"Own443Dropped", "https", "h.example:443", "/a", "https://h.example/a"},
        AddressCase{"Own80Dropped", "http", "h.example:80", "/a", "http://h.example/a"},
        AddressCase{"OtherPortKept", "https", "h.example:80", "/a", "https://h.example:80/a"},
        AddressCase{"LongerPortKept", "http", "h.example:8080", "/a", "http://h.example:8080/a"},
        AddressCase{"Ipv6", "https", "[::1]:443", "/v", "https://[::1]/v"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
