// Response bodies read as their connection delivers them: framing by length, the chunked
// coding or the connection's end; gzip, deflate (with and without its zlib wrapper) and br
// undone; the decoded text bounded per body; the types whose text is worth reading.
#include "tolvane/stream/BodyDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Compression.h"
#include "RecordingSink.h"

namespace {

using compression::Format;
using Framing = BodyDecoder::Framing;

const std::string kPage =
    "<html><a href=\"http://media.example/a.mp4\">a</a> "
    "<script src=\"https://cdn.example/b.js\"></script></html>\nlast line http://tail.example/t";

std::string chunked(std::string_view data, std::string_view trailer = "") {
    std::string text;
    for (size_t at = 0; at < data.size(); at += 7) {
        const std::string_view piece = data.substr(at, 7);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        text.append(size).append(at == 0 ? ";name=value" : "").append("\r\n");
        text.append(piece).append("\r\n");
    }
    return text + "0\r\n" + std::string(trailer) + "\r\n";
}

struct BodyCase {
    const char* name;
    Framing framing;
    uint64_t length;
    std::string contentEncoding;
    std::string body;   // the body's bytes on the wire
    std::string after;  // what follows the body on the connection
    std::string expectedText;
    bool expectedEnded;
};

std::ostream& operator<<(std::ostream& out, const BodyCase& c) {
    return out << c.name;
}

struct Result {
    std::string text;
    size_t consumed = 0;
    bool ended = false;
    bool broken = false;
};

// Feeds the body and what follows it in two parts cut at `cut`, as a reader would: the bytes
// after the body's end are not taken.
Result decode(const BodyCase& row, size_t cut) {
    RecordingSink sink;
    Result result;
    {
        BodyDecoder decoder(row.framing, row.length, row.contentEncoding, &sink);
        const std::string wire = row.body + row.after;
        for (const std::string_view part :
             {std::string_view(wire).substr(0, cut), std::string_view(wire).substr(cut)}) {
            if (!decoder.ended()) {
                const size_t taken = decoder.feed(part);
                result.consumed += taken;
                if (taken < part.size()) {
                    break;
                }
            }
        }
        result.ended = decoder.ended();
        result.broken = decoder.broken();
    }
    result.text = sink.bodyTextSeen;
    return result;
}

class BodyDecoderTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyDecoderTest, DecodesCutAtEveryByte) {
    const BodyCase& row = GetParam();
    const size_t total = row.body.size() + row.after.size();
    for (size_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE(cut);
        const Result result = decode(row, cut);
        EXPECT_EQ(result.text, row.expectedText);
        EXPECT_EQ(result.ended, row.expectedEnded);
        EXPECT_FALSE(result.broken);
        EXPECT_EQ(result.consumed, row.expectedEnded ? row.body.size() : total);
    }
}

// Fed a byte at a time, the text still comes in pieces that never cut an address.
TEST_P(BodyDecoderTest, DecodesByteByByte) {
    const BodyCase& row = GetParam();
    RecordingSink sink;
    size_t consumed = 0;
    {
        BodyDecoder decoder(row.framing, row.length, row.contentEncoding, &sink);
        for (const char byte : row.body + row.after) {
            if (!decoder.ended()) {
                consumed += decoder.feed(std::string_view(&byte, 1));
            }
        }
    }
    EXPECT_EQ(sink.bodyTextSeen, row.expectedText);
    EXPECT_EQ(consumed, row.expectedEnded ? row.body.size() : row.body.size() + row.after.size());
    for (const std::string_view address :
         {"http://media.example/a.mp4", "https://cdn.example/b.js"}) {
        if (row.expectedText.find(address) != std::string::npos) {
            EXPECT_TRUE(std::any_of(
                sink.bodyPieces.begin(), sink.bodyPieces.end(),
                [&](const std::string& piece) { return piece.find(address) != std::string::npos; }))
                << address;
        }
    }
}

const std::string kNext = "HTTP/1.1 200 OK\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, BodyDecoderTest,
    ::testing::Values(
        BodyCase{"LengthIdentity", Framing::Length, kPage.size(), "", kPage, kNext, kPage, true},
        BodyCase{"LengthGzip", Framing::Length, compression::compress(Format::Gzip, kPage).size(),
                 "gzip", compression::compress(Format::Gzip, kPage), kNext, kPage, true},
        BodyCase{"ChunkedWithExtensionsAndTrailers", Framing::Chunked, 0, "",
                 chunked(kPage, "Expires: never\r\nX-Check: 1\r\n"), kNext, kPage, true},
        BodyCase{"ChunkedGzip", Framing::Chunked, 0, "GZIP",
                 chunked(compression::compress(Format::Gzip, kPage)), kNext, kPage, true},
        BodyCase{"ChunkedDeflateZlib", Framing::Chunked, 0, "deflate",
                 chunked(compression::compress(Format::Zlib, kPage)), kNext, kPage, true},
        BodyCase{"ChunkedRawDeflate", Framing::Chunked, 0, "deflate",
                 chunked(compression::compress(Format::RawDeflate, kPage)), kNext, kPage, true},
        BodyCase{"ChunkedBrotli", Framing::Chunked, 0, "br",
                 chunked(compression::compress(Format::Brotli, kPage)), kNext, kPage, true},
        BodyCase{"ChunkedBareLineFeeds", Framing::Chunked, 0, "", "4\nabcd\n0\n\n", kNext, "abcd",
                 true},
        BodyCase{"UntilCloseBrotli", Framing::UntilClose, 0, "br",
                 compression::compress(Format::Brotli, kPage), "", kPage, false},
        BodyCase{"UntilCloseDeflateRaw", Framing::UntilClose, 0, "deflate",
                 compression::compress(Format::RawDeflate, kPage), "", kPage, false},
        BodyCase{"UnknownCodingGivesNoText", Framing::Length, 5, "compress", "abcde", kNext, "",
                 true},
        BodyCase{"SeveralCodingsGiveNoText", Framing::Length, 5, "gzip, br", "abcde", kNext, "",
                 true},
        BodyCase{"GarbageUnderGzipGivesNoText", Framing::Length, 9, "gzip", "not gzip!", kNext, "",
                 true}),
    [](const auto& row) { return row.param.name; });

struct BrokenCase {
    const char* name;
    std::string body;
};

class BrokenChunkingTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenChunkingTest, IsReportedBroken) {
    RecordingSink sink;
    BodyDecoder decoder(Framing::Chunked, 0, "", &sink);
    decoder.feed(GetParam().body);
    EXPECT_TRUE(decoder.broken());
    EXPECT_FALSE(decoder.ended());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenChunkingTest,
    ::testing::Values(BrokenCase{"NoSize", "\r\nabc"}, BrokenCase{"NotHex", "zz\r\nabc"},
                      BrokenCase{"DataOverrunsItsSize", "2\r\nabc\r\n"},
                      BrokenCase{"SizeTooLarge", "1000000000000000\r\n"},
                      BrokenCase{"EndlessSizeLine", "5;" + std::string(5000, 'x')},
                      BrokenCase{"EndlessTrailer",
                                 "0\r\n" + std::string(70, 'a') + ": b\r\n" +
                                     [] {
                                         std::string lines;
                                         for (int i = 0; i < 2000; ++i) {
                                             lines += "X-Filler: " + std::string(40, 'f') + "\r\n";
                                         }
                                         return lines;
                                     }()}),
    [](const auto& row) { return row.param.name; });

struct BombCase {
    const char* name;
    Format format;
    std::string contentEncoding;
};

class DecompressionBombTest : public ::testing::TestWithParam<BombCase> {};

// A gigabyte of zeros compressed to about a megabyte gives no more than the bound, and the
// rest of the body is passed over without being decoded.
TEST_P(DecompressionBombTest, GivesNoMoreThanTheBound) {
    const std::string megabyte(1 << 20, '\0');
    const std::string bomb = compression::compress(GetParam().format, megabyte, 1024);
    ASSERT_LT(bomb.size(), 8u << 20);

    RecordingSink sink;
    {
        BodyDecoder decoder(Framing::Length, bomb.size(), GetParam().contentEncoding, &sink);
        for (size_t at = 0; at < bomb.size(); at += 4096) {
            EXPECT_EQ(decoder.feed(std::string_view(bomb).substr(at, 4096)),
                      std::min<size_t>(4096, bomb.size() - at));
        }
        EXPECT_TRUE(decoder.ended());
    }
    EXPECT_EQ(sink.bodyTextSeen.size(), BodyDecoder::kMaxTextPerBody);
    EXPECT_EQ(sink.bodyTextSeen.find_first_not_of('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, DecompressionBombTest,
                         ::testing::Values(BombCase{"Gzip", Format::Gzip, "gzip"},
                                           BombCase{"Deflate", Format::Zlib, "deflate"},
                                           BombCase{"RawDeflate", Format::RawDeflate, "deflate"},
                                           BombCase{"Brotli", Format::Brotli, "br"}),
                         [](const auto& row) { return row.param.name; });

TEST(BodyDecoderTest, WithoutASinkOnlyFindsTheEnd) {
    BodyDecoder decoder(Framing::Chunked, 0, "gzip", nullptr);
    const std::string body = chunked(compression::compress(Format::Gzip, kPage));
    EXPECT_EQ(decoder.feed(body + kNext), body.size());
    EXPECT_TRUE(decoder.ended());
}

struct TypeCase {
    const char* name;
    std::string contentType;
    bool text;
};

class TextTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TextTypeTest, Decides) {
    EXPECT_EQ(BodyDecoder::isTextType(GetParam().contentType), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, TextTypeTest,
                         ::testing::Values(TypeCase{"Html", "text/html; charset=utf-8", true},
                                           TypeCase{"UpperCase", "Text/HTML", true},
                                           TypeCase{"Css", "text/css", true},
                                           TypeCase{"PlainText", "text/plain", true},
                                           TypeCase{"Script", "application/javascript", true},
                                           TypeCase{"OldScript", "application/x-javascript", true},
                                           TypeCase{"Json", "application/json", true},
                                           TypeCase{"JsonSuffix", "application/ld+json", true},
                                           TypeCase{"Xml", "application/xml", true},
                                           TypeCase{"Dash", "application/dash+xml", true},
                                           TypeCase{"Hls", "application/vnd.apple.mpegurl", true},
                                           TypeCase{"HlsOld", "application/x-mpegURL", true},
                                           TypeCase{"HlsAudio", "audio/mpegurl", true},
                                           TypeCase{"Video", "video/mp4", false},
                                           TypeCase{"Image", "image/png", false},
                                           TypeCase{"Binary", "application/octet-stream", false},
                                           TypeCase{"Missing", "", false}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
