#include "support/CaptureFileWriter.h"
#include "support/NamedPipe.h"
#include "tolvane/capture/CaptureFileReader.h"
#include "tolvane/capture/FileLocalAddresses.h"
#include "tolvane/capture/PacketHandler.h"
#include "tolvane/capture/PcapRecords.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

const std::string kLocal = "192.168.1.10";

// Frame i carries "frame i" as its UDP payload, so the packet mode lists it by that text.
std::string frameText(size_t i) {
    return "frame " + std::to_string(i);
}

FrameLayout numberedFrame(size_t i) {
    return FrameLayout{.protocol = 17, .source = kLocal, .payload = frameText(i)};
}

class RecordingRows : public BatchFindings, public PacketRowSink {
  public:
    std::vector<std::string> payloads;
    void appendPacketRow(const FrameRow& row) override { payloads.emplace_back(row.payloadText); }
};

// The handler's packet rows of each batch, found on the reading thread and recorded when the
// batch is taken, as a harvest lists them. The handle step throws at its failAt-th batch.
class RecordingSteps : public BatchHarvest {
  public:
    explicit RecordingSteps(PacketHandler& handler) : handler_(handler) {}

    void handle(FrameBatch& batch) override {
        if (++handled_ == failAt) {
            throw std::runtime_error("handling failed");
        }
        auto rows = std::make_unique<RecordingRows>();
        PacketHandler::setThreadRows(rows.get());
        for (const FrameBatch::Frame& frame : batch.frames) {
            handler_.HandlePacket(batch.frameBytes(frame), frame.length, frame.timeMicros);
        }
        batch.findings = std::move(rows);
    }
    void take(FrameBatch& batch) override {
        const auto& rows = static_cast<const RecordingRows&>(*batch.findings).payloads;
        payloads.insert(payloads.end(), rows.begin(), rows.end());
    }

    std::vector<std::string> payloads;
    size_t failAt = 0;

  private:
    PacketHandler& handler_;
    size_t handled_ = 0;
};

class CaptureFileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pcap.bind());
        ASSERT_TRUE(pcap.readsFiles());
        handler.ListMode = true;
        handler.resetRun();
    }

    std::string writeNumbered(const char* name, size_t frames) {
        const std::string path = folder.filePath(QString::fromLatin1(name)).toStdString();
        CaptureFileWriter writer(path);
        for (size_t i = 0; i < frames; ++i) {
            writer.frame(numberedFrame(i));
        }
        EXPECT_TRUE(writer.close());
        return path;
    }

    QTemporaryDir folder;
    PcapNet pcap;
    LocalAddressList local{[] { return std::vector<std::string>{kLocal}; }};
    RequestQueue queue;
    RecordingRows unused;
    PacketHandler handler{local, queue, unused};
    RecordingSteps steps{handler};
};

TEST_F(CaptureFileReaderTest, EveryFrameReachesTheHandlerOnceInFileOrder) {
    // More frames than are read at the opening and than the queue holds at once.
    const size_t frames = CaptureFileReader::kFirstFrames +
                          CaptureFileReader::kQueuedBatches * CaptureFileReader::kBatchFrames * 3;
    const std::string path = writeNumbered("many.pcap", frames);
    CaptureFileReader reader(pcap);
    ASSERT_EQ(reader.open(path), CaptureFileReader::OpenResult::Opened);
    EXPECT_EQ(reader.firstFrames().frames.size(), CaptureFileReader::kFirstFrames);
    reader.startReading(steps);
    size_t batches = 0;
    // The harvest is slower than the reader here, so the reader meets a full queue.
    EXPECT_TRUE(reader.harvest([&] {
        if (++batches % 4 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    ASSERT_EQ(steps.payloads.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(steps.payloads[i], frameText(i)) << i;
    }
    EXPECT_EQ(reader.framesHarvested(), frames);
    EXPECT_EQ(reader.bytesHarvested(), std::filesystem::file_size(path));
    EXPECT_FALSE(reader.damaged());
}

TEST_F(CaptureFileReaderTest, AFailureOnTheReadingThreadEndsTheHarvestAfterTheBatchesBeforeIt) {
    const size_t frames = CaptureFileReader::kFirstFrames + CaptureFileReader::kBatchFrames * 8;
    const std::string path = writeNumbered("failing.pcap", frames);
    CaptureFileReader reader(pcap);
    ASSERT_EQ(reader.open(path), CaptureFileReader::OpenResult::Opened);
    steps.failAt = 3;
    reader.startReading(steps);
    EXPECT_THROW(reader.harvest(), std::runtime_error);
    const size_t before = CaptureFileReader::kFirstFrames + CaptureFileReader::kBatchFrames;
    ASSERT_EQ(steps.payloads.size(), before);
    EXPECT_EQ(steps.payloads.back(), frameText(before - 1));
    EXPECT_EQ(reader.framesHarvested(), before);
}

TEST_F(CaptureFileReaderTest, CancellingEndsTheHarvestAndTheReaderThread) {
    const size_t frames = CaptureFileReader::kFirstFrames +
                          CaptureFileReader::kQueuedBatches * CaptureFileReader::kBatchFrames * 4;
    const std::string path = writeNumbered("cancelled.pcap", frames);
    {
        // Cancelled from the harvest itself after its second batch.
        CaptureFileReader reader(pcap);
        ASSERT_EQ(reader.open(path), CaptureFileReader::OpenResult::Opened);
        reader.startReading(steps);
        size_t batches = 0;
        EXPECT_FALSE(reader.harvest([&] {
            if (++batches == 2) {
                reader.cancel();
            }
        }));
        EXPECT_EQ(batches, 2u);
        EXPECT_LT(steps.payloads.size(), frames);
        for (size_t i = 0; i < steps.payloads.size(); ++i) {
            ASSERT_EQ(steps.payloads[i], frameText(i)) << i;
        }
    }
    {
        // Cancelled from another thread while the reader waits on a full queue that nobody
        // takes from: the reader's thread ends, and the harvest started afterwards ends at once.
        CaptureFileReader reader(pcap);
        ASSERT_EQ(reader.open(path), CaptureFileReader::OpenResult::Opened);
        reader.startReading(steps);
        std::thread([&reader] { reader.cancel(); }).join();
        steps.payloads.clear();
        EXPECT_FALSE(reader.harvest());
        EXPECT_TRUE(steps.payloads.empty());
    }  // the destructor waits for the reader's thread
}

// A named pipe is opened without waiting for its writer, read whole as the writer writes (it
// has no size), and a cancel ends the opening of one whose writer stays quiet.
TEST_F(CaptureFileReaderTest, ANamedPipeIsReadAsItsWriterWritesAndCancelEndsAQuietOne) {
    const size_t frames = CaptureFileReader::kFirstFrames + 3000;
    const std::string content = writeNumbered("content.pcap", frames);
    {
        NamedPipe pipe(folder.filePath(QStringLiteral("written.pcap")).toStdString());
        ASSERT_TRUE(pipe.made());
        std::thread writer([&pipe, &content] {
            if (pipe.openWriter()) {
                pipe.write(NamedPipe::contentOf(content));
            }
            pipe.closeWriter();
        });
        CaptureFileReader reader(pcap);
        const CaptureFileReader::OpenResult opened = reader.open(pipe.path());
        if (opened == CaptureFileReader::OpenResult::Opened) {
            reader.startReading(steps);
            EXPECT_TRUE(reader.harvest());
        }
        writer.join();
        ASSERT_EQ(opened, CaptureFileReader::OpenResult::Opened);
        EXPECT_EQ(reader.fileSize(), 0u);
        ASSERT_EQ(steps.payloads.size(), frames);
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(steps.payloads[i], frameText(i)) << i;
        }
        EXPECT_FALSE(reader.damaged());
    }
    for (const bool writerOpens : {false, true}) {
        SCOPED_TRACE(writerOpens ? "a writer that writes nothing" : "no writer at all");
        NamedPipe pipe(folder.filePath(QStringLiteral("quiet.pcap")).toStdString());
        ASSERT_TRUE(pipe.made());
        CaptureFileReader reader(pcap);
        auto opening = std::async(std::launch::async, [&] { return reader.open(pipe.path()); });
        if (writerOpens) {
            EXPECT_TRUE(pipe.openWriter());
        }
        reader.cancel();
        ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(opening.get(), CaptureFileReader::OpenResult::Cancelled);
    }
}

TEST_F(CaptureFileReaderTest, OpeningTellsACaptureFromOtherFiles) {
    const std::string text = folder.filePath(QStringLiteral("notes.txt")).toStdString();
    std::ofstream(text) << "GET /a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";
    const std::string empty = folder.filePath(QStringLiteral("empty.pcap")).toStdString();
    std::ofstream{empty};
    struct Case {
        const char* name;
        std::string path;
        CaptureFileReader::OpenResult result;
    };
    const Case cases[] = {
        {"capture", writeNumbered("three.pcap", 3), CaptureFileReader::OpenResult::Opened},
        {"text file", text, CaptureFileReader::OpenResult::NotCapture},
        {"empty file", empty, CaptureFileReader::OpenResult::NotCapture},
        {"no such file", text + ".gone", CaptureFileReader::OpenResult::NotCapture},
    };
    for (const Case& c : cases) {
        CaptureFileReader reader(pcap);
        EXPECT_EQ(reader.open(c.path), c.result) << c.name;
    }
    PcapNet unbound;
    EXPECT_EQ(CaptureFileReader(unbound).open(cases[0].path),
              CaptureFileReader::OpenResult::NoLibrary);
}

TEST_F(CaptureFileReaderTest, AFileCutInsideAFrameGivesTheFramesBeforeIt) {
    const std::string path = writeNumbered("cut.pcap", 10);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5);
    CaptureFileReader reader(pcap);
    ASSERT_EQ(reader.open(path), CaptureFileReader::OpenResult::Opened);
    reader.startReading(steps);
    EXPECT_TRUE(reader.harvest());
    EXPECT_EQ(steps.payloads.size(), 9u);
    EXPECT_TRUE(reader.damaged());
}

// The first frames of a capture, as open reads them.
FrameBatch framesOf(const std::vector<FrameLayout>& layouts) {
    FrameBatch batch;
    for (const FrameLayout& layout : layouts) {
        const std::vector<uint8_t> bytes = buildFrame(layout);
        batch.add(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    }
    return batch;
}

TEST(FileLocalAddresses, DecidedFromTheFramesWhenNoneOfTheMachinesAppear) {
    constexpr uint8_t syn = 0x02;
    constexpr uint8_t synAck = 0x12;
    const std::vector<std::string> machine = {"127.0.0.1", "192.168.1.10"};
    const FrameLayout serverAnswer{.source = "10.0.0.1",
                                   .destination = "10.5.5.5",
                                   .sourcePort = 80,
                                   .destinationPort = 40000,
                                   .payload = "HTTP/1.1 200 OK\r\n\r\n"};
    struct Case {
        const char* name;
        std::vector<FrameLayout> frames;
        std::vector<std::string> local;
    };
    const Case cases[] = {
        {"captured here: the machine's own",
         {serverAnswer, FrameLayout{.source = "192.168.1.10", .payload = "GET / HTTP/1.1\r\n"}},
         machine},
        {"the ends that open connections, in order",
         {serverAnswer,
          FrameLayout{.source = "10.0.0.1", .destination = "10.5.5.5", .tcpFlags = synAck},
          FrameLayout{.source = "10.5.5.7", .destination = "10.0.0.1", .tcpFlags = syn},
          FrameLayout{.source = "10.5.5.5", .destination = "10.0.0.1", .tcpFlags = syn}},
         {"10.5.5.7", "10.5.5.5"}},
        {
            "no handshake: the ends that send requests",
            {serverAnswer,
             FrameLayout{.source = "10.5.5.5",
                         .destination = "10.0.0.1",
                         .payload = "GET /a.mp3 HTTP/1.1\r\nHost: h\r\n\r\n"},
             FrameLayout{
                 .source = "fd00::5", .destination = "fd00::1", .payload = "POST /x HTTP/1.1"},
             FrameLayout{.source = "10.5.5.9",
                         .destination = "10.0.0.2",
                         .destinationPort = 443,
                         .payload = std::string("\x16\x03\x01\x00\x40\x01", 6)}},
            {"10.5.5.5", "fd00::5", "10.5.5.9"},
        },
        {"neither: the end on the unprivileged port",
         {serverAnswer, FrameLayout{.source = "10.0.0.9",
                                    .destination = "10.0.0.1",
                                    .sourcePort = 8080,
                                    .destinationPort = 9000,
                                    .payload = "data"}},
         {"10.5.5.5"}},
        {"nothing to go by: the machine's own",
         {FrameLayout{.protocol = 17, .source = "10.0.0.9", .destination = "10.0.0.1"}},
         machine},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileLocalAddresses(framesOf(c.frames), machine), c.local) << c.name;
    }
}

TEST(FileLocalAddresses, TypedAddresses) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* typed;
        std::optional<List> addresses;
    };
    const Case cases[] = {
        {"one", "10.0.0.5", List{"10.0.0.5"}},
        {"several, any separator", " 10.0.0.5, 10.0.0.6;10.0.0.7  10.0.0.5",
         List{"10.0.0.5", "10.0.0.6", "10.0.0.7"}},
        {"IPv6 in its short form", "FD00:0:0::0005", List{"fd00::5"}},
        {"nothing", " ", List{}},
        {"a name", "media.example", std::nullopt},
        {"an address out of range", "10.0.0.256", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typedLocalAddresses(c.typed), c.addresses) << c.name;
    }
}

}  // namespace

namespace {

// A frame as the reader hands it over.
struct ReadFrame {
    std::string bytes;
    uint64_t timeMicros;
    bool operator==(const ReadFrame&) const = default;
};

// Records every frame of each batch, on the reading thread, and keeps them in order.
class FrameRecordingSteps : public BatchHarvest {
  public:
    void handle(FrameBatch& batch) override {
        auto seen = std::make_unique<Seen>();
        for (const FrameBatch::Frame& frame : batch.frames) {
            const auto* at = reinterpret_cast<const char*>(batch.frameBytes(frame));
            seen->frames.push_back({std::string(at, frame.length), frame.timeMicros});
        }
        batch.findings = std::move(seen);
    }
    void take(FrameBatch& batch) override {
        const auto& seen = static_cast<const Seen&>(*batch.findings).frames;
        frames.insert(frames.end(), seen.begin(), seen.end());
    }

    std::vector<ReadFrame> frames;

  private:
    struct Seen : BatchFindings {
        std::vector<ReadFrame> frames;
    };
};

struct ReadResult {
    std::vector<ReadFrame> frames;
    bool damaged = false;
    uint64_t bytesHarvested = 0;
};

ReadResult readWhole(const PcapNet& pcap, const std::string& path) {
    CaptureFileReader reader(pcap);
    ReadResult result;
    if (reader.open(path) != CaptureFileReader::OpenResult::Opened) {
        ADD_FAILURE() << "not opened: " << path;
        return result;
    }
    FrameRecordingSteps steps;
    reader.startReading(steps);
    EXPECT_TRUE(reader.harvest());
    result.frames = std::move(steps.frames);
    result.damaged = reader.damaged();
    result.bytesHarvested = reader.bytesHarvested();
    return result;
}

uint32_t swapped(uint32_t value) {
    return __builtin_bswap32(value);
}

// A classic pcap file as the writer makes it (this machine's byte order, microseconds),
// written again in another form.
struct PcapForm {
    bool otherByteOrder = false;
    bool nanoseconds = false;
    uint32_t snapshotLength = 262144;
    uint16_t minorVersion = 4;
    // The record's two lengths in the order of the versions before 2.4 (the length on the wire
    // first), each frame said to have been longer on the wire than captured.
    bool lengthsSwapped = false;
    uint32_t linkType = 1;  // Ethernet
};

std::string rewritten(const std::string& written, const PcapForm& form) {
    std::string out = written;
    auto u32At = [&out](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, out.data() + at, 4);
        return value;
    };
    auto put32At = [&out, &form](size_t at, uint32_t value) {
        value = form.otherByteOrder ? swapped(value) : value;
        std::memcpy(out.data() + at, &value, 4);
    };
    put32At(0, form.nanoseconds ? 0xA1B23C4D : 0xA1B2C3D4);
    const uint16_t major = 2;
    const uint16_t minor = form.minorVersion;
    uint16_t halves[2] = {form.otherByteOrder ? __builtin_bswap16(major) : major,
                          form.otherByteOrder ? __builtin_bswap16(minor) : minor};
    std::memcpy(out.data() + 4, halves, 4);
    put32At(16, form.snapshotLength);
    put32At(20, form.linkType);
    for (size_t at = 24; at + 16 <= out.size();) {
        const uint32_t seconds = u32At(at);
        const uint32_t micros = u32At(at + 4);
        const uint32_t captured = u32At(at + 8);
        const uint32_t length = u32At(at + 12);
        put32At(at, seconds);
        // Nanoseconds that are no whole microsecond are cut to one.
        put32At(at + 4, form.nanoseconds ? micros * 1000 + 999 : micros);
        put32At(at + (form.lengthsSwapped ? 12 : 8), captured);
        put32At(at + (form.lengthsSwapped ? 8 : 12), form.lengthsSwapped ? length + 1000 : length);
        at += 16 + captured;
    }
    return out;
}

}  // namespace

// A pcap file on disk is read by the reader's own record reading; the same bytes from a named
// pipe go through the capture library. Both must give the same frames, stamps and end.
TEST_F(CaptureFileReaderTest, APcapFileOnDiskGivesWhatTheCaptureLibraryGives) {
    // Frames of many sizes, past a batch's bytes, so records cross the edges of reads.
    const std::string written = folder.filePath(QStringLiteral("written.pcap")).toStdString();
    {
        CaptureFileWriter writer(written);
        for (size_t i = 0; i < 3000; ++i) {
            writer.frame(FrameLayout{.protocol = 17,
                                     .source = kLocal,
                                     .payload = std::string(i * 37 % 1400, 'a' + i % 26)});
        }
        ASSERT_TRUE(writer.close());
    }
    const std::string plain = NamedPipe::contentOf(written);
    // The offset of the last record's header, to cut or break it.
    size_t lastRecord = 24;
    for (size_t at = 24; at + 16 <= plain.size();) {
        lastRecord = at;
        uint32_t captured = 0;
        std::memcpy(&captured, plain.data() + at + 8, 4);
        at += 16 + captured;
    }
    struct Case {
        const char* name;
        PcapForm form;
        size_t keptBytes;      // the file's first bytes; 0: all of them
        bool breakLastRecord;  // the last record claims more than any frame
        bool damaged;
        bool longRecordAtTheEnd = false;  // a whole record longer than an Ethernet frame follows
    };
    const Case cases[] = {
        {"as written", {}, 0, false, false},
        {"other byte order", {.otherByteOrder = true}, 0, false, false},
        {"nanoseconds", {.nanoseconds = true}, 0, false, false},
        {"other byte order, nanoseconds", {true, true}, 0, false, false},
        {"snapshot shorter than the frames", {.snapshotLength = 60}, 0, false, false},
        {"version 2.2, lengths in their old order",
         {.minorVersion = 2, .lengthsSwapped = true},
         0,
         false,
         false},
        {"version 2.3, lengths in their old order",
         {.minorVersion = 3, .lengthsSwapped = true},
         0,
         false,
         false},
        {"version 2.3, lengths in order", {.minorVersion = 3}, 0, false, false},
        {"header only", {}, 24, false, false},
        {"cut inside a record's header", {}, lastRecord + 5, false, true},
        {"cut inside a frame", {}, lastRecord + 20, false, true},
        {"a record longer than any frame", {.otherByteOrder = true}, 0, true, true},
        {"an Ethernet record longer than any Ethernet frame", {}, 0, false, true, true},
        // USB transfers may be longer: the library reads them whole.
        {"a USB record longer than any Ethernet frame", {.linkType = 249}, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = rewritten(plain, c.form);
        if (c.keptBytes != 0) {
            bytes.resize(c.keptBytes);
        }
        if (c.breakLastRecord) {
            const uint32_t tooLong = swapped(PcapRecords::kLargestFrame + 1);
            std::memcpy(bytes.data() + lastRecord + 8, &tooLong, 4);
        }
        if (c.longRecordAtTheEnd) {
            const uint32_t length = PcapRecords::kLargestFrame + 1;
            const uint32_t header[4] = {0, 0, length, length};
            bytes.append(reinterpret_cast<const char*>(header), sizeof header);
            bytes.append(length, 'u');
        }
        const std::string onDisk = folder.filePath(QStringLiteral("form.pcap")).toStdString();
        std::ofstream(onDisk, std::ios::binary | std::ios::trunc) << bytes;

        NamedPipe pipe(folder.filePath(QStringLiteral("form-pipe.pcap")).toStdString());
        ASSERT_TRUE(pipe.made());
        std::thread writer([&pipe, &bytes] {
            // A reader that stops at a broken record gives EPIPE here, not a signal that ends
            // the test.
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
            if (pipe.openWriter()) {
                pipe.write(bytes);
            }
            pipe.closeWriter();
        });
        const ReadResult library = readWhole(pcap, pipe.path());
        writer.join();
        const ReadResult own = readWhole(pcap, onDisk);

        EXPECT_EQ(own.damaged, c.damaged);
        EXPECT_EQ(library.damaged, c.damaged);
        ASSERT_EQ(own.frames.size(), library.frames.size());
        EXPECT_TRUE(own.frames == library.frames);
        EXPECT_EQ(own.bytesHarvested, std::filesystem::file_size(onDisk));
        if (c.keptBytes == 0 && !c.breakLastRecord) {
            EXPECT_EQ(own.frames.size(), c.damaged ? 3000u : 3000u + c.longRecordAtTheEnd);
        }
        if (c.form.snapshotLength < 262144 && !own.frames.empty()) {
            EXPECT_EQ(own.frames.back().bytes.size(), c.form.snapshotLength);
        }
    }
}
