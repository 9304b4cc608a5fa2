// HTTP/2 connections read in pieces: traffic between libnghttp2's own client and server, and
// frames made by hand. Requests become addresses with an equivalent HTTP/1.1 request, text
// bodies are decoded; a header block that does not decode or a lost piece ends the connection.
#include "tolvane/stream/Http2Reader.h"

#include <gtest/gtest.h>

#include "Compression.h"
#include "FeedPieces.h"
#include "Http2Exchange.h"
#include "RecordingSink.h"
#include "tolvane/stream/Http1Reader.h"

namespace {

using compression::Format;
using Side = ConnectionReader::Side;
using Fields = Http2Exchange::Fields;

const std::string kPage = "<a href=\"https://media.example/a.mp4\">a</a>";
const std::string kPlaylist = "#EXTM3U\n#EXTINF:10,\nhttps://media.example/seg1.ts\n";

Fields get(std::string path, std::string authority = "www.example.org",
           std::string scheme = "https") {
    return {{":method", "GET"}, {":scheme", scheme},        {":authority", authority},
            {":path", path},    {"user-agent", "test/1.0"}, {"accept", "*/*"}};
}

Http2Exchange::Answer page(std::string body, std::string type = "text/html",
                           std::string coding = "") {
    Fields fields = {{":status", "200"}, {"content-type", type}};
    if (!coding.empty()) {
        fields.emplace_back("content-encoding", coding);
    }
    return {fields, std::move(body)};
}

struct Http2Case {
    const char* name;
    std::string readerScheme;
    std::vector<Fields> requests;
    std::map<std::string, Http2Exchange::Answer> answers;
    Http2Exchange::Options options;
    std::vector<std::string> expectedAddresses;
    std::string expectedFirstRequestText;
    std::string expectedBodyText;
};

std::ostream& operator<<(std::ostream& out, const Http2Case& c) {
    return out << c.name;
}

Conversation exchanged(const Http2Case& row) {
    Http2Exchange exchange(row.answers, row.options);
    for (const Fields& request : row.requests) {
        exchange.request(request);
    }
    exchange.run();
    return exchange.conversation();
}

struct Outcome {
    std::vector<StreamRequest> requests;
    std::vector<std::string> addresses;
    std::string bodyText;
};

template <typename Feed>
Outcome run(const Http2Case& row, const Conversation& conversation, Feed feed) {
    RecordingSink sink;
    {
        Http2Reader reader(sink, row.readerScheme, "fallback.example");
        feed(reader, conversation);
    }
    return {sink.requests, sink.addresses(), sink.bodyTextSeen};
}

void expectOutcome(const Http2Case& row, const Outcome& outcome) {
    EXPECT_EQ(outcome.addresses, row.expectedAddresses);
    EXPECT_EQ(outcome.bodyText, row.expectedBodyText);
    if (!outcome.requests.empty()) {
        EXPECT_EQ(outcome.requests[0].requestText, row.expectedFirstRequestText);
    }
}

class Http2ReaderTest : public ::testing::TestWithParam<Http2Case> {};

TEST_P(Http2ReaderTest, ReadsThePiecesWhole) {
    expectOutcome(GetParam(), run(GetParam(), exchanged(GetParam()), feedWhole));
}

TEST_P(Http2ReaderTest, ReadsThemByteByByte) {
    expectOutcome(GetParam(), run(GetParam(), exchanged(GetParam()), feedBytewise));
}

TEST_P(Http2ReaderTest, ReadsThemCutAtEveryByte) {
    const Conversation conversation = exchanged(GetParam());
    const size_t total = conversationSize(conversation);
    for (size_t cut = 1; cut < total; ++cut) {
        SCOPED_TRACE(cut);
        expectOutcome(GetParam(), run(GetParam(), conversation,
                                      [cut](ConnectionReader& reader, const Conversation& c) {
                                          feedCutAt(reader, c, cut);
                                      }));
        if (HasFailure()) {
            return;
        }
    }
}

// Each request's text is an HTTP/1.1 request: the HTTP/1 reader takes it whole, as it is.
TEST_P(Http2ReaderTest, RequestTextsParseBackAsHttp1) {
    for (const StreamRequest& request :
         run(GetParam(), exchanged(GetParam()), feedWhole).requests) {
        RecordingSink sink;
        Http1Reader reader(sink, Http1Reader::Mode::InsideTls, "unused.example");
        reader.data(Side::Client, request.requestText);
        ASSERT_EQ(sink.requests.size(), 1u) << request.requestText;
        EXPECT_EQ(sink.requests[0].requestText, request.requestText);
        const std::string path = request.address.substr(request.address.find('/', 8));
        EXPECT_TRUE(sink.requests[0].address.ends_with(path)) << sink.requests[0].address;
    }
}

const std::string kHuge(20000, 'v');

INSTANTIATE_TEST_SUITE_P(
    Table, Http2ReaderTest,
    ::testing::Values(
        Http2Case{"RequestAndPage",
                  "https",
                  {get("/index.html?q=1")},
                  {{"/index.html?q=1", page(kPage)}},
                  {},
                  {"https://www.example.org/index.html?q=1"},
                  "GET /index.html?q=1 HTTP/1.1\r\nHost: www.example.org\r\n"
                  "user-agent: test/1.0\r\naccept: */*\r\n\r\n",
                  kPage},
        Http2Case{"DynamicTableAcrossRequests",
                  "https",
                  {get("/1"), get("/2"), get("/3", "other.example:8443")},
                  {{"/1", page(kPage)}, {"/2", page("")}, {"/3", page(kPlaylist, "audio/mpegurl")}},
                  {},
                  {"https://www.example.org/1", "https://www.example.org/2",
                   "https://other.example:8443/3"},
                  "GET /1 HTTP/1.1\r\nHost: www.example.org\r\nuser-agent: test/1.0\r\n"
                  "accept: */*\r\n\r\n",
                  kPage + kPlaylist},
        Http2Case{
            "CodedBodies",
            "https",
            {get("/g"), get("/b"), get("/d")},
            {{"/g", page(compression::compress(Format::Gzip, kPage), "text/html", "gzip")},
             {"/b", page(compression::compress(Format::Brotli, kPlaylist),
                         "application/vnd.apple.mpegurl", "br")},
             {"/d", page(compression::compress(Format::Zlib, kPage), "text/css", "deflate")}},
            {},
            {"https://www.example.org/g", "https://www.example.org/b", "https://www.example.org/d"},
            "GET /g HTTP/1.1\r\nHost: www.example.org\r\nuser-agent: test/1.0\r\n"
            "accept: */*\r\n\r\n",
            kPage + kPlaylist + kPage},
        Http2Case{"OtherTypesIgnored",
                  "https",
                  {get("/v.mp4"), get("/p")},
                  {{"/v.mp4", page(kPlaylist, "video/mp4")}, {"/p", page(kPage)}},
                  {},
                  {"https://www.example.org/v.mp4", "https://www.example.org/p"},
                  "GET /v.mp4 HTTP/1.1\r\nHost: www.example.org\r\nuser-agent: test/1.0\r\n"
                  "accept: */*\r\n\r\n",
                  kPage},
        Http2Case{"LargeHeaderSentWithContinuation",
                  "https",
                  {[] {
                       Fields fields = get("/big");
                       fields.emplace_back("x-big", kHuge);
                       return fields;
                   }(),
                   get("/after")},
                  {{"/after", page(kPage)}},
                  {},
                  {"https://www.example.org/big", "https://www.example.org/after"},
                  "GET /big HTTP/1.1\r\nHost: www.example.org\r\nuser-agent: test/1.0\r\n"
                  "accept: */*\r\nx-big: " +
                      kHuge + "\r\n\r\n",
                  kPage},
        Http2Case{"PaddedFrames",
                  "https",
                  {get("/pad")},
                  {{"/pad", page(kPage)}},
                  {{}, true},
                  {"https://www.example.org/pad"},
                  "GET /pad HTTP/1.1\r\nHost: www.example.org\r\nuser-agent: test/1.0\r\n"
                  "accept: */*\r\n\r\n",
                  kPage},
        Http2Case{"ClientShrinksTheHeaderTable",
                  "https",
                  {get("/s1"), get("/s2")},
                  {{"/s1", page(kPage)}, {"/s2", page(kPlaylist, "application/x-mpegurl")}},
                  {{{NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, 0}}},
                  {"https://www.example.org/s1", "https://www.example.org/s2"},
                  "GET /s1 HTTP/1.1\r\nHost: www.example.org\r\nuser-agent: test/1.0\r\n"
                  "accept: */*\r\n\r\n",
                  kPage + kPlaylist},
        Http2Case{"CookiesJoinedOnOneLine",
                  "https",
                  {{{":method", "GET"},
                    {":scheme", "https"},
                    {":authority", "www.example.org"},
                    {":path", "/c"},
                    {"cookie", "a=1"},
                    {"accept", "*/*"},
                    {"cookie", "b=2"}}},
                  {},
                  {},
                  {"https://www.example.org/c"},
                  "GET /c HTTP/1.1\r\nHost: www.example.org\r\ncookie: a=1; b=2\r\n"
                  "accept: */*\r\n\r\n",
                  ""},
        Http2Case{"PriorKnowledgeOnPlainTcp",
                  "http",
                  {get("/plain", "127.0.0.1:8080", "http"), get("/eighty", "127.0.0.1:80", "http")},
                  {},
                  {},
                  {"http://127.0.0.1:8080/plain", "http://127.0.0.1/eighty"},
                  "GET /plain HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nuser-agent: test/1.0\r\n"
                  "accept: */*\r\n\r\n",
                  ""},
        Http2Case{"NoAuthorityTakesTheServerName",
                  "https",
                  {{{":method", "GET"}, {":scheme", "https"}, {":path", "/n"}}},
                  {},
                  {},
                  {"https://fallback.example/n"},
                  "GET /n HTTP/1.1\r\nHost: fallback.example\r\n\r\n",
                  ""}),
    [](const auto& row) { return row.param.name; });

// Frames made by hand, to reach what a well-behaved peer never sends.
std::string frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload) {
    std::string bytes;
    const auto length = static_cast<uint32_t>(payload.size());
    bytes += static_cast<char>(length >> 16);
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length);
    bytes += static_cast<char>(type);
    bytes += static_cast<char>(flags);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>(stream >> shift);
    }
    return bytes + std::string(payload);
}

constexpr uint8_t kHeaders = 0x1, kData = 0x0, kContinuation = 0x9;
constexpr uint8_t kEndStream = 0x1, kEndHeaders = 0x4;
const std::string kPreface = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + frame(0x4, 0, 0, "");
// GET, https, "/" from HPACK's static table, and ":authority: h.example" added to the table.
const std::string kBlock = "\x82\x87\x84\x41\x09h.example";
// The same request again, its authority now from the dynamic table (index 62).
const std::string kIndexedBlock = "\x82\x87\x84\xbe";

struct FrameCase {
    const char* name;
    std::string client;
    std::vector<std::string> expectedAddresses;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) {
    return out << c.name;
}

class HandMadeFramesTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HandMadeFramesTest, Reads) {
    for (size_t cut = 1; cut < GetParam().client.size(); ++cut) {
        RecordingSink sink;
        Http2Reader reader(sink, "https", "fallback.example");
        feedCutAt(reader, {{Side::Client, GetParam().client}}, cut);
        EXPECT_EQ(sink.addresses(), GetParam().expectedAddresses) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandMadeFramesTest,
    ::testing::Values(
        FrameCase{"WholeBlocks",
                  kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1, kBlock) +
                      frame(kHeaders, kEndHeaders | kEndStream, 3, kIndexedBlock),
                  {"https://h.example/", "https://h.example/"}},
        FrameCase{"BlockOverContinuations",
                  kPreface + frame(kHeaders, kEndStream, 1, kBlock.substr(0, 5)) +
                      frame(kContinuation, 0, 1, kBlock.substr(5, 3)) +
                      frame(kContinuation, kEndHeaders, 1, kBlock.substr(8)) +
                      frame(kHeaders, kEndHeaders | kEndStream, 3, kIndexedBlock),
                  {"https://h.example/", "https://h.example/"}},
        FrameCase{"BrokenBlockEndsTheConnection",
                  kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1, "\x80") +
                      frame(kHeaders, kEndHeaders | kEndStream, 3, kBlock),
                  {}},
        FrameCase{"IndexPastTheTableEndsTheConnection",
                  kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1, "\x82\x87\x84\xff\x10") +
                      frame(kHeaders, kEndHeaders | kEndStream, 3, kBlock),
                  {}},
        FrameCase{"FrameInsideABlockEndsTheConnection",
                  kPreface + frame(kHeaders, kEndStream, 1, kBlock.substr(0, 5)) +
                      frame(kData, 0, 1, "x") +
                      frame(kContinuation, kEndHeaders, 1, kBlock.substr(5)),
                  {}},
        FrameCase{"ContinuationOfAnotherStreamEndsTheConnection",
                  kPreface + frame(kHeaders, kEndStream, 1, kBlock.substr(0, 5)) +
                      frame(kContinuation, kEndHeaders, 3, kBlock.substr(5)),
                  {}},
        FrameCase{"PaddingLongerThanTheFrameEndsTheConnection",
                  kPreface + frame(kHeaders, kEndHeaders | 0x8, 1, "\x50" + kBlock),
                  {}},
        FrameCase{"LineBreakInAFieldGivesNoRequest",
                  kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1,
                                   kBlock + std::string("\x00\x03x-a\x0e", 5) + "b\r\nInjected:1"),
                  {}},
        FrameCase{"OtherSchemeGivesNoRequest",
                  kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1,
                                   "\x82\x06\x03"
                                   "ftp\x84\x41\x09h.example"),
                  {}},
        FrameCase{"BlankInThePathGivesNoRequest",
                  kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1,
                                   "\x82\x87\x04\x04/a b\x41\x09h.example"),
                  {}},
        FrameCase{
            "FloodOfEmptyFieldsGivesNoRequest",
            kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1,
                             kBlock + std::string("\x40\x00\x00", 3) + std::string(3000, '\xbe')),
            {}},
        FrameCase{"NotAPreface",
                  "GET / HTTP/1.1\r\nHost: h\r\n\r\n" + frame(kHeaders, kEndHeaders, 1, kBlock),
                  {}},
        FrameCase{"OversizedFrameEndsTheConnection",
                  kPreface +
                      frame(kHeaders, kEndHeaders, 1,
                            kBlock + std::string(Http2Reader::kMaxBufferedFrame, '\x80')) +
                      frame(kHeaders, kEndHeaders, 3, kBlock),
                  {}}),
    [](const auto& row) { return row.param.name; });

// The header table size a client announces binds the server's header blocks once the server
// has acknowledged it, not before.
class HeaderTableSizeTest : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(HeaderTableSizeTest, FollowsTheAcknowledgedSize) {
    const bool acknowledged = std::get<1>(GetParam());
    const std::string tableSize8192("\x00\x01\x00\x00\x20\x00", 6);
    // A table size update to 8192, ":status: 200", "content-type: text/html".
    const std::string answerBlock = "\x3f\xe1\x3f\x88\x5f\x09text/html";
    const Conversation conversation = {
        {Side::Client, std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") +
                           frame(0x4, 0, 0, tableSize8192) +
                           frame(kHeaders, kEndHeaders | kEndStream, 1, kBlock)},
        {Side::Server, frame(0x4, 0, 0, "") + (acknowledged ? frame(0x4, 0x1, 0, "") : "") +
                           frame(kHeaders, kEndHeaders, 1, answerBlock) +
                           frame(kData, kEndStream, 1, kPage)}};
    RecordingSink sink;
    Http2Reader reader(sink, "https", "fallback.example");
    feedWhole(reader, conversation);
    EXPECT_EQ(sink.bodyTextSeen, acknowledged ? kPage : "");
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderTableSizeTest,
                         ::testing::Values(std::make_tuple("Acknowledged", true),
                                           std::make_tuple("NotYetAcknowledged", false)),
                         [](const auto& row) { return std::get<0>(row.param); });

// The exchange's large header really is sent over CONTINUATION frames.
TEST(Http2ExchangeTest, LargeHeaderGoesOverContinuation) {
    Http2Exchange exchange({}, {});
    Fields fields = get("/big");
    fields.emplace_back("x-big", kHuge);
    exchange.request(fields);
    exchange.run();
    std::string client;
    for (const auto& [side, bytes] : exchange.conversation()) {
        client += side == Side::Client ? bytes : "";
    }
    std::vector<int> types;
    for (size_t at = 24; at + 9 <= client.size();
         at += 9 + ((static_cast<unsigned char>(client[at]) << 16) |
                    (static_cast<unsigned char>(client[at + 1]) << 8) |
                    static_cast<unsigned char>(client[at + 2]))) {
        types.push_back(client[at + 3]);
    }
    EXPECT_NE(std::find(types.begin(), types.end(), kContinuation), types.end());
}

TEST(Http2ReaderTest, LostPieceEndsTheConnection) {
    RecordingSink sink;
    Http2Reader reader(sink, "https", "fallback.example");
    reader.data(Side::Client, kPreface + frame(kHeaders, kEndHeaders | kEndStream, 1, kBlock));
    reader.gap(Side::Server);
    reader.data(Side::Client, frame(kHeaders, kEndHeaders | kEndStream, 3, kBlock));
    EXPECT_EQ(sink.addresses(), std::vector<std::string>{"https://h.example/"});
}

}  // namespace
