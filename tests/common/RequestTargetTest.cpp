#include "common/RequestTarget.h"

#include <gtest/gtest.h>

using namespace requesttarget;

namespace {

struct UrlCase {
    const char* name;
    const char* text;
    bool parses;
    const char* scheme;
    const char* authority;
    const char* path;
};

class ParseUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrl, ReadsSchemeAuthorityAndPath) {
    const UrlCase& c = GetParam();
    const std::optional<Url> url = parseUrl(c.text);
    ASSERT_EQ(url.has_value(), c.parses);
    if (url) {
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->authority, c.authority);
        EXPECT_EQ(url->path, c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrl,
    ::testing::Values(UrlCase{"Https", "https://cdn.example/v/a.mp4?x=1", true, "https",
                              "cdn.example", "/v/a.mp4?x=1"},
                      UrlCase{"SchemeInAnyCase", "HTTP://Host:8080", true, "http", "Host:8080",
                              "/"},
                      UrlCase{"Ipv6WithPort", "https://[::1]:8443/a.mp3#top", true, "https",
                              "[::1]:8443", "/a.mp3"},
                      UrlCase{"QueryWithoutPath", "http://h?q=/x", true, "http", "h", "/?q=/x"},
                      UrlCase{"OtherScheme", "ftp://h/a", false, "", "", ""},
                      UrlCase{"NoAuthority", "https:///a", false, "", "", ""},
                      UrlCase{"UserName", "https://u:p@h/a", false, "", "", ""},
                      UrlCase{"BlankInside", "https://h/a b", false, "", "", ""},
                      UrlCase{"BrokenBrackets", "https://[::1/a", false, "", "", ""},
                      UrlCase{"SchemeAlone", "http://", false, "", "", ""}),
    [](const auto& each) { return std::string(each.param.name); });

TEST(RequestTarget, AnAbsoluteTargetIsSentInOriginFormWithItsAuthorityAsHost) {
    const struct {
        const char* request;
        const char* wire;
    } cases[] = {
        {"GET https://h:8443/a.mp3 HTTP/1.1\r\nAccept: */*\r\nHost: h:8443",
         "GET /a.mp3 HTTP/1.1\r\nAccept: */*\r\nHost: h:8443"},
        // The target names the server; a Host line that says otherwise follows it.
        {"GET https://new.example/a HTTP/1.1\r\nhost: old.example\r\nRange: bytes=5-",
         "GET /a HTTP/1.1\r\nhost: new.example\r\nRange: bytes=5-"},
        {"GET https://h/a HTTP/1.1\r\nAccept: */*", "GET /a HTTP/1.1\r\nHost: h\r\nAccept: */*"},
        {"GET /a HTTP/1.1\r\nHost: h", "GET /a HTTP/1.1\r\nHost: h"},
        // A "host:" in the body is not the header's.
        {"POST https://h/f HTTP/1.1\r\nContent-Length: 8\r\n\r\nhost: x\r\n",
         "POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 8\r\n\r\nhost: x\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inOriginForm(c.request), c.wire) << c.request;
    }
}

TEST(RequestTarget, AnOriginTargetIsWrittenOutWithTheSchemeAndHost) {
    EXPECT_EQ(
        inAbsoluteForm("GET /a.mp3?x=1 HTTP/1.1\r\nHost: [::1]:8443\r\nAccept: */*\r\n\r\n",
                       "https"),
        "GET https://[::1]:8443/a.mp3?x=1 HTTP/1.1\r\nHost: [::1]:8443\r\nAccept: */*\r\n\r\n");
    const std::string absolute = "GET https://h/a HTTP/1.1\r\nHost: h";
    EXPECT_EQ(inAbsoluteForm(absolute, "https"), absolute);
    EXPECT_EQ(inAbsoluteForm("GET /a HTTP/1.1\r\nAccept: */*", "https"),
              "GET /a HTTP/1.1\r\nAccept: */*");
    EXPECT_EQ(absoluteTarget(inAbsoluteForm("GET /a HTTP/1.1\r\nHost: h", "https"))->authority,
              "h");
}

TEST(RequestTarget, OnlyARequestLineIsWrittenOut) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"two words", "GET /a\r\nHost: h"},
        {"no protocol version", "Try GET /b.mp3 first\r\nHost: h"},
        {"version alone", "GET /a HTTP/\r\nHost: h"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inAbsoluteForm(c.text, "https"), c.text) << c.name;
    }
    EXPECT_EQ(inAbsoluteForm("GET /a http/1.0\r\nHost: h", "https"),
              "GET https://h/a http/1.0\r\nHost: h");
}

TEST(RequestTarget, AnAbsoluteRequestWithoutHostLineGetsOneAfterTheRequestLine) {
    const struct {
        const char* name;
        const char* request;
        const char* withHost;
    } cases[] = {
        {"none", "GET https://[::1]:8443/a HTTP/1.1\r\nAccept: */*",
         "GET https://[::1]:8443/a HTTP/1.1\r\nHost: [::1]:8443\r\nAccept: */*"},
        {"request line alone", "GET http://h/a HTTP/1.1", "GET http://h/a HTTP/1.1\r\nHost: h"},
        {"one already", "GET https://h/a HTTP/1.1\r\nHost: other",
         "GET https://h/a HTTP/1.1\r\nHost: other"},
        {"origin form", "GET /a HTTP/1.1\r\nAccept: */*", "GET /a HTTP/1.1\r\nAccept: */*"},
        {"host only in the body", "POST https://h/f HTTP/1.1\r\n\r\nhost: x",
         "POST https://h/f HTTP/1.1\r\nHost: h\r\n\r\nhost: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withHostLine(c.request), c.withHost) << c.name;
    }
}

TEST(RequestTarget, HeaderValuesAreFoundByNameInTheHeaderOnly) {
    const std::string head =
        "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLOCATION:  /next?a=1 \r\n\r\nLocation: x";
    EXPECT_EQ(headerValue(head, "location"), "/next?a=1");
    EXPECT_EQ(headerValue(head, "content-length"), "0");
    EXPECT_EQ(headerValue(head, "http/1.1 302 found"), std::nullopt);
    EXPECT_EQ(headerValue("HTTP/1.1 200 OK\r\n\r\nLocation: /x", "location"), std::nullopt);
    EXPECT_EQ(headerValue("HTTP/1.1 200 OK\r\nLocationX: /x", "location"), std::nullopt);
}

}  // namespace
