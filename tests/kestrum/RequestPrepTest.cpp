#include "kestrum/RequestPrep.h"

#include <gtest/gtest.h>

namespace {

using namespace requestprep;

TEST(RequestPrep, Normalise) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"xx tail GET /a HTTP/1.1\r\nHost: h\r\n\r\nmore", "GET /a HTTP/1.1\r\nHost: h"},
        {"get /a HTTP/1.1\r\nHost: h", "Get /a HTTP/1.1\r\nHost: h"},
        {"POST /up HTTP/1.1\r\nHost: h\r\n\r\nbody", "POST /up HTTP/1.1\r\nHost: h\r\n\r\nbody"},
        {"POST /up HTTP/1.1\r\nX: set it\r\n", "Get it\r\n"},  // "et " anywhere wins
        {"nothing here", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalise(c.text), c.expected) << c.text;
    }
}

TEST(RequestPrep, ConditionalLinesAndRange) {
    EXPECT_EQ(withoutConditionalLines(
                  "GET / HTTP/1.1\r\nIf-Modified-Since: x\r\nHost: h\r\nif-none-match: y\r\n"),
              "GET / HTTP/1.1\r\nHost: h\r\n");
    const std::string request = "GET /a HTTP/1.1\r\nAccept: */*\r\nHost: h";
    EXPECT_EQ(fiters(request, 0), request);
    EXPECT_EQ(fiters(request, 1000),
              "GET /a HTTP/1.1\r\nAccept: */*\r\nRange: bytes=1000-\r\nHost: h");
    EXPECT_EQ(fiters("GET /a HTTP/1.1\r\nRange: bytes=5-\r\nHost: h", 0),
              "GET /a HTTP/1.1\r\nHost: h");
    EXPECT_EQ(fiters("GET /a HTTP/1.1\r\nRange: bytes=5-\r\nHost: h", 7),
              "GET /a HTTP/1.1\r\nRange: bytes=7-\r\nHost: h");
    EXPECT_EQ(fiters("GET /a", 9), "\r\nRange: bytes=9-GET /a");
    // Past 4 GiB the offset is written whole.
    EXPECT_EQ(fiters(request, 5000000000ULL),
              "GET /a HTTP/1.1\r\nAccept: */*\r\nRange: bytes=5000000000-\r\nHost: h");
}

TEST(RequestPrep, TargetAndFileName) {
    auto t = target("GET /Dir/File.ZIP?id=7 HTTP/1.1\r\nHost: Media.Example:8080\r\n");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->host, "media.example");
    EXPECT_EQ(t->port, 8080);
    EXPECT_EQ(t->path, "/dir/file.zip?id=7");
    EXPECT_EQ(target("GET / HTTP/1.1\r\nHost: h\r\n")->port, 80);
    EXPECT_FALSE(target("GET / HTTP/1.1\r\nHost:h\r\n").has_value());  // "host:h" is one token
    EXPECT_THROW(target("GET / HTTP/1.1\r\nHost: h:port\r\n"), std::invalid_argument);

    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c : {Case{"/dl/get.php?f=a.zip", "get.php"},
                          {"/dl/", "noName"},
                          {"/", "noName"},
                          {"/x?f=/y/z.mp3", "z.mp3"},
                          {"/a/b.zip", "b.zip"},
                          {"/wiki/File:Example.jpg", "File:Example.jpg"}}) {
        EXPECT_EQ(fileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(SplitTokens("/dl/a.zip", '/'), (std::vector<std::string>{"", "dl", "a.zip"}));
    EXPECT_EQ(SplitTokens("HTTP/1.1 200 OK\r\nContent-Length: 5", ','),
              (std::vector<std::string>{"HTTP/1.1", "200", "OK", "Content-Length:", "5"}));
}

TEST(RequestPrep, IPv6HostsInTheHostHeader) {
    struct Case {
        const char* name;
        const char* host;  // the Host header's value
        std::string expectedHost;
        uint16_t expectedPort;
    };
    const Case cases[] = {
        {"address and port", "[::1]:8080", "::1", 8080},
        {"address alone", "[2001:DB8::1]", "2001:db8::1", 80},
        {"address written bare", "2001:db8::1", "2001:db8::1", 80},
        {"name", "Media.Example", "media.example", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string request = std::string("GET /a.bin HTTP/1.1\r\nHost: ") + c.host + "\r\n";
        const std::optional<Target> t = target(request);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->host, c.expectedHost);
        EXPECT_EQ(t->port, c.expectedPort);
    }
    EXPECT_THROW(target("GET / HTTP/1.1\r\nHost: [::1\r\n"), std::invalid_argument);
    EXPECT_THROW(target("GET / HTTP/1.1\r\nHost: [::1]:port\r\n"), std::invalid_argument);
}

TEST(RequestPrep, AnAbsoluteTargetNamesSchemeHostPortAndPath) {
    struct Case {
        const char* name;
        const char* request;
        const char* scheme;
        const char* host;
        uint16_t port;
        const char* path;
    };
    const Case cases[] = {
        {"https, its own port",
         "GET https://Media.Example/Dir/A.mp3?x=1 HTTP/1.1\r\nHost: Media.Example", "https",
         "media.example", 443, "/dir/a.mp3?x=1"},
        {"IPv6 address and port", "GET https://[::1]:8443/v6.bin HTTP/1.1\r\nAccept: */*", "https",
         "::1", 8443, "/v6.bin"},
        {"no Host line", "GET https://h/a.bin HTTP/1.1", "https", "h", 443, "/a.bin"},
        {"scheme in capitals", "GET HTTPS://h:8080 HTTP/1.1", "https", "h", 8080, "/"},
        {"http", "GET http://h/a.bin HTTP/1.1\r\nHost: h", "http", "h", 80, "/a.bin"},
        // The target names the server, whatever the Host line says.
        {"Host line naming another", "GET https://cdn.example/a HTTP/1.1\r\nHost: old:81", "https",
         "cdn.example", 443, "/a"},
        {"origin form", "GET /a.bin HTTP/1.1\r\nHost: h:81", "http", "h", 81, "/a.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Target> t = target(c.request);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->scheme, c.scheme);
        EXPECT_EQ(t->host, c.host);
        EXPECT_EQ(t->port, c.port);
        EXPECT_EQ(t->path, c.path);
    }
    EXPECT_THROW(target("GET https://h:port/a HTTP/1.1"), std::invalid_argument);
    EXPECT_FALSE(target("GET ftp://h/a HTTP/1.1").has_value());  // no Host line either
}

TEST(RequestPrep, ASingleAddressBecomesAGetRequest) {
    struct Case {
        const char* name;
        const char* text;  // UTF-8
        std::optional<std::string> request;
    };
    const std::string tail = "\r\nUser-Agent: Kestrum\r\nAccept: */*\r\n\r\n";
    const Case cases[] = {
        {"https with blanks around", " \t https://Media.Example/Dir/a.mp3?x=1#top \r\n",
         "GET https://Media.Example/Dir/a.mp3?x=1 HTTP/1.1\r\nHost: Media.Example" + tail},
        {"http in origin form", "http://127.0.0.1:8080/a.bin",
         "GET /a.bin HTTP/1.1\r\nHost: 127.0.0.1:8080" + tail},
        {"IPv6 without a path", "https://[::1]:8443",
         "GET https://[::1]:8443/ HTTP/1.1\r\nHost: [::1]:8443" + tail},
        {"not ASCII", "http://h/音乐/歌.mp3",
         "GET /%E9%9F%B3%E4%B9%90/%E6%AD%8C.mp3 HTTP/1.1\r\nHost: h" + tail},
        {"a request", "GET /a HTTP/1.1\r\nHost: h", std::nullopt},
        {"two addresses", "https://h/a\nhttps://h/b", std::nullopt},
        {"blank inside", "https://h/a b.mp3", std::nullopt},
        {"other scheme", "ftp://h/a", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(requestForAddress(c.text), c.request) << c.name;
    }
}

TEST(RequestPrep, FileNamesFromARequestStayInsideTheFolder) {
    struct Case {
        const char* name;
        const char* path;
        const char* fileName;
    };
    const Case cases[] = {
        {"quoted segment climbing out", "/ok/\"../../escape.txt\"", "escape.txt"},
        {"quoted segment with a folder", "/ok/\"sub/inner.bin\"", "inner.bin"},
        {"quoted dot-dot", "/ok/\"..\"", "noName"},
        {"quoted dot", "/ok/\".\"", "noName"},
        {"quoted segment ending in a slash", "/ok/\"../\"", "noName"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileName(c.path), c.fileName) << c.name;
    }
}

TEST(RequestPrep, NamesTypedByTheUser) {
    struct Case {
        const char* name;
        bool plain;
    };
    for (const Case& c : {Case{"a.bin", true},
                          {"File:Example.jpg", true},
                          {"a\\b", true},
                          {"..", false},
                          {".", false},
                          {"../x", false},
                          {"sub/x", false}}) {
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
    }
}

TEST(RequestPrep, OnlyTheHeaderLinesOfTypedTextGetCrLf) {
    struct Case {
        const char* name;
        std::string typed;
        std::string request;
    };
    const Case cases[] = {
        {"header lines", "GET / HTTP/1.1\nHost: h", "GET / HTTP/1.1\r\nHost: h"},
        {"CR LF kept", "GET / HTTP/1.1\r\nHost: h\r\n", "GET / HTTP/1.1\r\nHost: h\r\n"},
        {"LF alone in a body", "POST / HTTP/1.1\nHost: h\n\na\nb\r\nc",
         "POST / HTTP/1.1\r\nHost: h\r\n\r\na\nb\r\nc"},
        {"empty line made of CR LF", "POST / HTTP/1.1\r\nHost: h\r\n\r\nx\ny",
         "POST / HTTP/1.1\r\nHost: h\r\n\r\nx\ny"},
        {"TAB in a body", "POST / HTTP/1.1\nHost: h\n\na\tb\n",
         "POST / HTTP/1.1\r\nHost: h\r\n\r\na\tb\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(headerLinesWithCrLf(c.typed), c.request) << c.name;
    }
}

}  // namespace
