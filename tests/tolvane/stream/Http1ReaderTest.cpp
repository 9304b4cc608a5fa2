// HTTP/1.x messages of a connection read in pieces: requests inside TLS listed with their https
// address and text, answers paired with their requests, bodies framed and decoded, and on
// plain TCP only the bodies with a content coding handed on.
#include "tolvane/stream/Http1Reader.h"

#include <gtest/gtest.h>

#include "Compression.h"
#include "FeedPieces.h"
#include "RecordingSink.h"

namespace {

using compression::Format;
using Mode = Http1Reader::Mode;
using Side = ConnectionReader::Side;

constexpr Side kClient = Side::Client;
constexpr Side kServer = Side::Server;

const std::string kPage = "<a href=\"http://media.example/a.mp4\">a</a>";
const std::string kOtherPage = "<a href=\"http://media.example/b.m3u8\">b</a>";

std::string get(std::string_view path, std::string_view host = "www.example.org") {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
           "\r\nUser-Agent: test\r\n\r\n";
}

std::string answer(std::string_view body, std::string_view type = "text/html",
                   std::string_view extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
           "\r\n" + std::string(body);
}

std::string codedAnswer(Format format, std::string_view coding, std::string_view body) {
    return answer(compression::compress(format, body), "text/html",
                  "Content-Encoding: " + std::string(coding) + "\r\n");
}

std::string chunkedAnswer(std::string_view body) {
    std::string text =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 10) {
        const std::string_view piece = body.substr(at, 10);
        char size[16];
        std::snprintf(size, sizeof size, "%zx;ext=\"1\"\r\n", piece.size());
        text.append(size).append(piece).append("\r\n");
    }
    return text + "0\r\nX-Trailer: done\r\n\r\n";
}

struct Http1Case {
    const char* name;
    Mode mode;
    Conversation conversation;
    std::vector<std::string> expectedAddresses;
    std::string expectedBodyText;
};

std::ostream& operator<<(std::ostream& out, const Http1Case& c) {
    return out << c.name;
}

struct Outcome {
    std::vector<std::string> addresses;
    std::string bodyText;
};

template <typename Feed>
Outcome run(const Http1Case& row, Feed feed) {
    RecordingSink sink;
    {
        Http1Reader reader(sink, row.mode, "fallback.example");
        feed(reader, row.conversation);
    }
    return {sink.addresses(), sink.bodyTextSeen};
}

class Http1ReaderTest : public ::testing::TestWithParam<Http1Case> {};

TEST_P(Http1ReaderTest, ReadsThePiecesWhole) {
    const Outcome outcome = run(GetParam(), feedWhole);
    EXPECT_EQ(outcome.addresses, GetParam().expectedAddresses);
    EXPECT_EQ(outcome.bodyText, GetParam().expectedBodyText);
}

TEST_P(Http1ReaderTest, ReadsThemByteByByte) {
    const Outcome outcome = run(GetParam(), feedBytewise);
    EXPECT_EQ(outcome.addresses, GetParam().expectedAddresses);
    EXPECT_EQ(outcome.bodyText, GetParam().expectedBodyText);
}

TEST_P(Http1ReaderTest, ReadsThemCutAtEveryByte) {
    const size_t total = conversationSize(GetParam().conversation);
    for (size_t cut = 1; cut < total; ++cut) {
        SCOPED_TRACE(cut);
        const Outcome outcome = run(GetParam(), [cut](Http1Reader& reader, const Conversation& c) {
            feedCutAt(reader, c, cut);
        });
        EXPECT_EQ(outcome.addresses, GetParam().expectedAddresses);
        EXPECT_EQ(outcome.bodyText, GetParam().expectedBodyText);
    }
}

const std::string kLongHeader = "X-Long: " + std::string(Http1Reader::kMaxHead, 'x') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Http1ReaderTest,
    ::testing::Values(
        Http1Case{"RequestAndPage",
                  Mode::InsideTls,
                  {{kClient, get("/index.html?a=1")}, {kServer, answer(kPage)}},
                  {"https://www.example.org/index.html?a=1"},
                  kPage},
        Http1Case{"PortShownWhenNot443",
                  Mode::InsideTls,
                  {{kClient, get("/v.mp4", "www.example.org:8443")}},
                  {"https://www.example.org:8443/v.mp4"},
                  ""},
        Http1Case{"Port443Dropped",
                  Mode::InsideTls,
                  {{kClient, get("/v.mp4", "www.example.org:443")}},
                  {"https://www.example.org/v.mp4"},
                  ""},
        Http1Case{"NoHostTakesTheServerName",
                  Mode::InsideTls,
                  {{kClient, "GET /old HTTP/1.0\r\n\r\n"}},
                  {"https://fallback.example/old"},
                  ""},
        Http1Case{
            "PipelinedRequests",
            Mode::InsideTls,
            {{kClient, get("/1") + get("/2") + get("/3")},
             {kServer, answer(kPage) + answer("", "text/css") + answer(kOtherPage)}},
            {"https://www.example.org/1", "https://www.example.org/2", "https://www.example.org/3"},
            kPage + kOtherPage},
        Http1Case{"HeadAnswerHasNoBody",
                  Mode::InsideTls,
                  {{kClient, "HEAD /h HTTP/1.1\r\nHost: h.example\r\n\r\n" + get("/g")},
                   {kServer,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 500"
                    "\r\n\r\n" +
                        answer(kPage)}},
                  {"https://h.example/h", "https://www.example.org/g"},
                  kPage},
        Http1Case{
            "NoContentAndNotModifiedHaveNoBody",
            Mode::InsideTls,
            {{kClient, get("/a") + get("/b") + get("/c")},
             {kServer,
              "HTTP/1.1 204 No Content\r\nContent-Type: text/html\r\n\r\n"
              "HTTP/1.1 304 Not Modified\r\nContent-Type: text/html\r\n"
              "Content-Length: 99\r\n\r\n" +
                  answer(kPage)}},
            {"https://www.example.org/a", "https://www.example.org/b", "https://www.example.org/c"},
            kPage},
        Http1Case{"InterimAnswerBeforeTheFinal",
                  Mode::InsideTls,
                  {{kClient,
                    "POST /up HTTP/1.1\r\nHost: u.example\r\nExpect: 100-continue\r\n"
                    "Content-Length: 5\r\n\r\nhello" +
                        get("/next")},
                   {kServer, "HTTP/1.1 100 Continue\r\n\r\n" + answer(kPage) + answer(kOtherPage)}},
                  {"https://u.example/up", "https://www.example.org/next"},
                  kPage + kOtherPage},
        Http1Case{"ChunkedRequestBodyPassedOver",
                  Mode::InsideTls,
                  {{kClient,
                    "POST /c HTTP/1.1\r\nHost: u.example\r\nTransfer-Encoding: chunked"
                    "\r\n\r\n5\r\nhello\r\n0\r\n\r\n" +
                        get("/after")}},
                  {"https://u.example/c", "https://www.example.org/after"},
                  ""},
        Http1Case{
            "ChunkedWithExtensionsAndTrailers",
            Mode::InsideTls,
            {{kClient, get("/j") + get("/k")},
             {kServer, chunkedAnswer("{\"u\":\"https://api.example/list.json\"}") + answer(kPage)}},
            {"https://www.example.org/j", "https://www.example.org/k"},
            "{\"u\":\"https://api.example/list.json\"}" + kPage},
        Http1Case{"CloseDelimitedBody",
                  Mode::InsideTls,
                  {{kClient, get("/c")},
                   {kServer, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + kPage},
                   {kServer, kOtherPage + " http://tail.example/end"}},
                  {"https://www.example.org/c"},
                  kPage + kOtherPage + " http://tail.example/end"},
        Http1Case{"GzipPage",
                  Mode::InsideTls,
                  {{kClient, get("/z")}, {kServer, codedAnswer(Format::Gzip, "gzip", kPage)}},
                  {"https://www.example.org/z"},
                  kPage},
        Http1Case{"BrotliPage",
                  Mode::InsideTls,
                  {{kClient, get("/b")}, {kServer, codedAnswer(Format::Brotli, "br", kPage)}},
                  {"https://www.example.org/b"},
                  kPage},
        Http1Case{"DeflatePages",
                  Mode::InsideTls,
                  {{kClient, get("/d") + get("/r")},
                   {kServer, codedAnswer(Format::Zlib, "deflate", kPage) +
                                 codedAnswer(Format::RawDeflate, "deflate", kOtherPage)}},
                  {"https://www.example.org/d", "https://www.example.org/r"},
                  kPage + kOtherPage},
        Http1Case{"OtherTypesIgnored",
                  Mode::InsideTls,
                  {{kClient, get("/i.png") + get("/p")},
                   {kServer, answer(kOtherPage, "image/png") + answer(kPage)}},
                  {"https://www.example.org/i.png", "https://www.example.org/p"},
                  kPage},
        Http1Case{"PlainListsNoRequestsNorPlainBodies",
                  Mode::PlainTcp,
                  {{kClient, get("/a") + get("/b")},
                   {kServer, answer(kOtherPage) + codedAnswer(Format::Gzip, "gzip", kPage)}},
                  {},
                  kPage},
        Http1Case{"PlainStartsAtACodedAnswer",
                  Mode::PlainTcp,
                  {{kServer, codedAnswer(Format::Brotli, "br", kPage)},
                   {kClient, "HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n"},
                   {kServer,
                    "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: "
                    "text/html\r\nContent-Length: 40\r\n\r\n"},
                   {kClient, get("/y")},
                   {kServer, codedAnswer(Format::Gzip, "gzip", kOtherPage)}},
                  {},
                  kPage + kOtherPage},
        Http1Case{"OverlongHeadStopsTheConnection",
                  Mode::InsideTls,
                  {{kClient, "GET /long HTTP/1.1\r\n" + kLongHeader + "\r\n" + get("/after")},
                   {kServer, answer(kPage)}},
                  {},
                  ""},
        Http1Case{"SwitchingProtocolsStopsTheConnection",
                  Mode::InsideTls,
                  {{kClient, get("/ws")},
                   {kServer, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" +
                                 answer(kPage)},
                   {kClient, get("/not-http")}},
                  {"https://www.example.org/ws"},
                  ""},
        Http1Case{"NotHttpStopsThatSide",
                  Mode::InsideTls,
                  {{kClient, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + get("/x")}},
                  {},
                  ""}),
    [](const auto& row) { return row.param.name; });

TEST(Http1ReaderTest, RequestTextIsTheHeadAsSent) {
    RecordingSink sink;
    Http1Reader reader(sink, Mode::InsideTls, "fallback.example");
    reader.data(kClient, get("/a") + "GET /old HTTP/1.0\r\nAccept: */*\r\n\r\n");
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(sink.requests[0].requestText, get("/a"));
    EXPECT_EQ(sink.requests[1].requestText,
              "GET /old HTTP/1.0\r\nHost: fallback.example\r\nAccept: */*\r\n\r\n");
}

TEST(Http1ReaderTest, LostBytesStopTheConnection) {
    RecordingSink sink;
    Http1Reader reader(sink, Mode::InsideTls, "fallback.example");
    reader.data(kClient, get("/before"));
    reader.gap(kServer);
    reader.data(kClient, get("/after"));
    reader.data(kServer, answer(kPage));
    EXPECT_EQ(sink.addresses(), std::vector<std::string>{"https://www.example.org/before"});
    EXPECT_EQ(sink.bodyTextSeen, "");
}

}  // namespace
