#include "RecordingReader.h"
#include "tolvane/stream/TcpReassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Piece {
    int64_t offset;  // from the stream's first byte; the sequence number wraps at 2^32
    std::string bytes;
};

TEST(TcpReassembly, PutsOneDirectionBackInOrder) {
    constexpr TcpReassembly::Limits kRoomy{1 << 20, 1024};
    struct Case {
        const char* name;
        uint32_t firstSequence;  // of the stream's first byte
        bool synSeen;            // else the stream starts at the first piece given
        TcpReassembly::Limits limits;
        std::vector<Piece> pieces;
        bool finish;  // the connection ends after the pieces
        std::string expected;
        size_t heldAfter;
    };
    const std::vector<Case> cases = {
        {"in order", 1000, true, kRoomy, {{0, "abc"}, {3, "def"}}, false, "abcdef", 0},
        {"out of order, then filled",
         1000,
         true,
         kRoomy,
         {{3, "def"}, {6, "ghi"}, {0, "abc"}},
         false,
         "abcdefghi",
         0},
        {"out of order, not yet filled",
         1000,
         true,
         kRoomy,
         {{0, "ab"}, {4, "ef"}},
         false,
         "ab",
         2},
        {"retransmission dropped",
         1000,
         true,
         kRoomy,
         {{0, "abc"}, {0, "abc"}, {3, "def"}, {3, "def"}},
         false,
         "abcdef",
         0},
        {"partial overlap with handed-over bytes keeps the first copy",
         1000,
         true,
         kRoomy,
         {{0, "abc"}, {1, "BCd"}},
         false,
         "abcd",
         0},
        {"overlap with held pieces keeps the first copies",
         1000,
         true,
         kRoomy,
         {{4, "efg"}, {2, "CDEFGh"}, {0, "ab"}},
         false,
         "abCDefgh",
         0},
        {"a held piece covered whole by a later one",
         1000,
         true,
         kRoomy,
         {{3, "d"}, {1, "BCDEF"}, {0, "a"}},
         false,
         "aBCdEF",
         0},
        {"in-order segment over a held piece keeps the held copy",
         1000,
         true,
         kRoomy,
         {{2, "c"}, {0, "abCd"}},
         false,
         "abcd",
         0},
        {"retransmission across the start",
         1000,
         true,
         kRoomy,
         {{-2, "xyab"}, {2, "cd"}},
         false,
         "abcd",
         0},
        {"sequence numbers wrap at 2^32, in order",
         0xFFFFFFFE,
         true,
         kRoomy,
         {{0, "ab"}, {2, "cd"}, {4, "ef"}},
         false,
         "abcdef",
         0},
        {"sequence numbers wrap at 2^32, out of order",
         0xFFFFFFFD,
         true,
         kRoomy,
         {{5, "fg"}, {1, "bcde"}, {0, "a"}},
         false,
         "abcdefg",
         0},
        {"a segment across the wrap",
         0xFFFFFFFF,
         false,
         kRoomy,
         {{0, "abcd"}, {4, "ef"}, {1, "bc"}},
         false,
         "abcdef",
         0},
        {"held bytes past the bound give up the hole",
         1000,
         true,
         {4, 1024},
         {{0, "ab"}, {4, "efg"}, {8, "ij"}},
         false,
         "ab~efg",
         2},
        {"held pieces past the bound give up the hole",
         1000,
         true,
         {1024, 2},
         {{0, "a"}, {2, "c"}, {4, "e"}, {6, "g"}},
         false,
         "a~c",
         2},
        {"bytes of a hole given up come too late",
         1000,
         true,
         {2, 1024},
         {{0, "a"}, {2, "cde"}, {1, "b"}, {5, "f"}},
         false,
         "a~cdef",
         0},
        {"the end gives up every hole left",
         1000,
         true,
         kRoomy,
         {{0, "ab"}, {5, "fg"}, {9, "j"}},
         true,
         "ab~fg~j",
         0},
        {"without the SYN the first piece starts the stream",
         1000,
         false,
         kRoomy,
         {{10, "klm"}, {13, "n"}},
         false,
         "klmn",
         0},
        {"without the SYN an earlier piece given later counts as handed over",
         1000,
         false,
         kRoomy,
         {{3, "def"}, {0, "abc"}, {6, "g"}},
         false,
         "defg",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<ReaderLog>();
        RecordingReader reader(log);
        TcpReassembly stream(ConnectionReader::Side::Server, c.limits);
        if (c.synSeen) {
            stream.startAfterSyn(c.firstSequence - 1);
        }
        for (const Piece& piece : c.pieces) {
            stream.segment(c.firstSequence + static_cast<uint32_t>(piece.offset), piece.bytes,
                           reader);
        }
        if (c.finish) {
            stream.finish(reader);
        }
        EXPECT_EQ(log->server, c.expected);
        EXPECT_EQ(log->client, "");
        EXPECT_EQ(stream.heldBytes(), c.heldAfter);
    }
}

TEST(TcpReassembly, RunsOnPastManyWrapsOfTheSequenceNumber) {
    // 64 KiB pieces for more than 2^32 bytes, every second pair swapped, so pieces are held
    // across every wrap; only the length is kept.
    class CountingReader : public ConnectionReader {
      public:
        uint64_t bytes = 0;
        int gaps = 0;
        void data(Side, std::string_view piece) override { bytes += piece.size(); }
        void gap(Side) override { ++gaps; }
    } reader;
    TcpReassembly stream(ConnectionReader::Side::Client, {1 << 20, 1024});
    const std::string piece(1 << 16, 'x');
    const uint32_t first = 0xFFFF0000;
    stream.startAfterSyn(first - 1);
    const uint64_t pieces = (uint64_t{1} << 32) / piece.size() + 4;
    for (uint64_t i = 0; i < pieces; i += 2) {
        stream.segment(first + static_cast<uint32_t>((i + 1) * piece.size()), piece, reader);
        stream.segment(first + static_cast<uint32_t>(i * piece.size()), piece, reader);
    }
    EXPECT_EQ(reader.bytes, pieces * piece.size());
    EXPECT_EQ(reader.gaps, 0);
    EXPECT_EQ(stream.heldBytes(), 0u);
}

TEST(TcpReassembly, AnyOrderAndRepeatsOfTheSegmentsGiveTheStreamBack) {
    // A stream cut into segments of random lengths, each given once or more in a shuffled
    // order, some repeats cut to overlap their neighbours; the SYN's sequence number sits
    // just before the wrap so the stream crosses it.
    std::mt19937 random(24);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::string stream(2000, '\0');
        for (char& byte : stream) {
            byte = static_cast<char>('a' + random() % 26);
        }
        std::vector<Piece> pieces;
        for (size_t at = 0; at < stream.size();) {
            const size_t length = std::min<size_t>(1 + random() % 200, stream.size() - at);
            pieces.push_back({static_cast<int64_t>(at), stream.substr(at, length)});
            if (random() % 3 == 0) {
                const size_t from = at >= 50 ? at - random() % 50 : 0;
                pieces.push_back({static_cast<int64_t>(from), stream.substr(from, length + 30)});
            }
            at += length;
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        auto log = std::make_shared<ReaderLog>();
        RecordingReader reader(log);
        TcpReassembly reassembly(ConnectionReader::Side::Client, {1 << 20, 1024});
        const uint32_t first = 0xFFFFFF00;
        reassembly.startAfterSyn(first - 1);
        for (const Piece& piece : pieces) {
            reassembly.segment(first + static_cast<uint32_t>(piece.offset), piece.bytes, reader);
        }
        EXPECT_EQ(log->client, stream);
        EXPECT_EQ(reassembly.heldBytes(), 0u);
    }
}

}  // namespace
