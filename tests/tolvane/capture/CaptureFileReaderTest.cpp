#include "support/CaptureFileWriter.h"
#include "support/NamedPipe.h"
#include "tolvane/capture/CaptureFileReader.h"
#include "tolvane/capture/FileLocalAddresses.h"
#include "tolvane/capture/PacketHandler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <future>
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
