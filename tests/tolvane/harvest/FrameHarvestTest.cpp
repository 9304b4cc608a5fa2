// Frames through the packet handler, the request queue and the extractor to listed rows.
#include "common/GbkCodec.h"
#include "support/CaptureFileWriter.h"
#include "support/FrameBuilder.h"
#include "tolvane/harvest/CaptureCore.h"
#include "tolvane/harvest/FileHarvest.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <tuple>

namespace {

const std::string kLocal = "192.168.1.10";
const std::string kLocal6 = "fd00::1";

// NOP, NOP and a timestamp whose values hold zero bytes, as Linux sends on its own segments.
const std::string kTimestamps("\x01\x01\x08\x0a\x00\x12\x00\x34\x00\x00\x00\x00", 12);

std::string request(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: media.example\r\n\r\n";
}

FrameLayout incomingWithoutOptions(const std::string& path) {
    return FrameLayout{.source = "10.0.0.1",
                       .destination = kLocal,
                       .sourcePort = 40000,
                       .destinationPort = 8080,
                       .payload = request(path)};
}

FrameLayout outgoingWithTimestamps(const std::string& path) {
    return FrameLayout{.payload = request(path), .tcpOptions = kTimestamps};
}

class FrameHarvestTest : public ::testing::Test {
  protected:
    FrameHarvestTest() {
        Catalogue catalogue = Catalogue::builtIn();
        catalogue.categories[1].extensions = Catalogue::readCategoryValue("1.mp3|");
        core.catalogue.set(catalogue);
    }

    std::vector<std::string> listedAddresses(const std::vector<FrameLayout>& frames) {
        core.handler.resetRun();
        core.store.clear(CaptureList::All);
        for (const FrameLayout& layout : frames) {
            const std::vector<uint8_t> frame = buildFrame(layout);
            core.handler.HandlePacket(frame.data(), static_cast<uint32_t>(frame.size()));
        }
        std::vector<std::string> addresses;
        for (const CaptureRow& row : core.store.rows(CaptureList::All)) {
            addresses.push_back(*row.address);
        }
        return addresses;
    }

    PcapNet unbound;
    CaptureCore core{unbound, [] { return std::vector<std::string>{kLocal6, kLocal}; }};
};

// The skew learned from a request that came without TCP options says nothing about segments
// that carry them: no request may be lost, whichever comes first.
TEST_F(FrameHarvestTest, RequestsWithAndWithoutTcpOptionsAreAllListedInEitherOrder) {
    struct Case {
        const char* name;
        std::vector<FrameLayout> frames;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"a peer without options first",
         {incomingWithoutOptions("/in.mp3"), outgoingWithTimestamps("/out1.mp3"),
          outgoingWithTimestamps("/out2.mp3")},
         {"http://media.example/in.mp3", "http://media.example/out1.mp3",
          "http://media.example/out2.mp3"}},
        {"this machine's segments first",
         {outgoingWithTimestamps("/out1.mp3"), incomingWithoutOptions("/in.mp3"),
          outgoingWithTimestamps("/out2.mp3")},
         {"http://media.example/out1.mp3", "http://media.example/in.mp3",
          "http://media.example/out2.mp3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listedAddresses(c.frames), c.addresses) << c.name;
    }
}

TEST_F(FrameHarvestTest, Ipv6RequestsAreListedByTheirHostOrTheAddressTheyGoTo) {
    const std::string withoutHost = "GET /a.mp3 HTTP/1.0\r\nAccept: */*\r\n\r\n";
    struct Case {
        const char* name;
        FrameLayout frame;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"a Host with an IPv6 literal and a port",
         {.source = kLocal6,
          .destination = "fd00::2",
          .destinationPort = 8080,
          .payload = "GET /a.mp3 HTTP/1.1\r\nHost: [fd00::2]:8080\r\n\r\n"},
         {"http://[fd00::2]:8080/a.mp3"}},
        {"no Host, to port 80",
         {.source = kLocal6, .destination = "fd00::2", .payload = withoutHost},
         {"http://[fd00::2]/a.mp3"}},
        {"no Host, to another port",
         {.source = kLocal6,
          .destination = "fd00::2",
          .destinationPort = 8080,
          .payload = withoutHost},
         {"http://[fd00::2]:8080/a.mp3"}},
        {"no Host, received",
         {.source = "fd00::2", .destination = kLocal6, .payload = withoutHost},
         {}},
        {"no Host over IPv4", {.payload = withoutHost}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listedAddresses({c.frame}), c.addresses) << c.name;
    }
}

// A row as the list shows it, with the packet behind it.
using ShownRow =
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

std::vector<ShownRow> shownRows(const CaptureStore& store, CaptureList list) {
    std::vector<ShownRow> shown;
    for (const CaptureRow& row : store.rows(list)) {
        shown.emplace_back(row.caption, row.direction, row.address ? *row.address : "", row.note,
                           row.data ? row.data->Endpoint : "",
                           row.data && row.data->PacketText ? *row.data->PacketText : "");
    }
    return shown;
}

// Traffic of every kind the harvest tells apart: requests (some repeated, so newer ones
// replace older rows), pages whose links repeat, a page with zero bytes, IPv6, requests with
// and without TCP options, and frames that list nothing. Enough of them for many batches past
// the file's first frames.
std::vector<FrameLayout> mixedTraffic() {
    std::vector<FrameLayout> frames;
    for (int i = 0; i < 12000; ++i) {
        const std::string n = std::to_string(i % 97);
        switch (i % 6) {
            case 0:
                frames.push_back(outgoingWithTimestamps("/media/" + n + ".mp3"));
                break;
            case 1:
                frames.push_back(incomingWithoutOptions("/in/" + std::to_string(i % 13) + ".jpg"));
                break;
            case 2: {
                std::string page = "HTTP/1.1 200 OK\r\n\r\n<html>";
                for (int link = 0; link < 12; ++link) {
                    page += "<a href=\"http://pages.example/" + std::to_string((i + link) % 211) +
                            (link % 3 == 0 ? ".txt" : ".mp3") + "\">x</a>";
                }
                frames.push_back({.source = "10.0.0.1",
                                  .destination = kLocal,
                                  .sourcePort = 80,
                                  .destinationPort = 40000,
                                  .payload = page + "</html>"});
                break;
            }
            case 3:
                frames.push_back({.source = "10.0.0.2",
                                  .destination = kLocal,
                                  .sourcePort = 80,
                                  .destinationPort = 40001,
                                  .payload = std::string("binary\0\0 http://zero.example/", 30) +
                                             n + ".mp3 tail"});
                break;
            case 4:
                frames.push_back(
                    {.source = kLocal6,
                     .destination = "fd00::2",
                     .payload = "GET /v6/" + n + ".mp3 HTTP/1.1\r\nHost: [fd00::2]\r\n\r\n"});
                break;
            default:
                frames.push_back({.payload = "", .padTo = 60});
                break;
        }
    }
    return frames;
}

// A capture file is harvested on two threads, its rows found on the reading thread and listed
// on the harvest thread. Whichever thread scans a page, and however far the listing falls
// behind, the lists must hold what a capture thread makes of the same frames.
TEST_F(FrameHarvestTest, ACaptureFileIsListedAsTheCaptureThreadListsItsFrames) {
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("mixed.pcap")).toStdString();
    const std::vector<FrameLayout> frames = mixedTraffic();
    {
        CaptureFileWriter writer(path);
        for (const FrameLayout& frame : frames) {
            writer.frame(frame);
        }
        ASSERT_TRUE(writer.close());
    }
    PcapNet pcap;
    ASSERT_TRUE(pcap.bind());
    ASSERT_TRUE(pcap.readsFiles());

    struct Case {
        const char* name;
        bool packetMode;
        bool repeats;        // repeated addresses are listed
        const char* view;    // the category view open, UTF-8; none when empty
        bool listingBehind;  // the harvest thread is slower than the reading thread
    };
    const Case cases[] = {
        {"address mode", false, false, "", false},
        {"address mode, the listing behind", false, false, "", true},
        {"repeats listed, a view open", false, true, "音频文件", false},
        {"a view open, the listing behind", false, false, "音频文件", true},
        {"packet mode", true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.handler.ListMode = c.packetMode;
        core.harvest.repeatUrl = c.repeats;
        core.harvest.setCategoryView(gbk::fromUtf8(c.view));

        listedAddresses(frames);
        const std::vector<ShownRow> direct = shownRows(core.store, CaptureList::All);
        const std::vector<ShownRow> directView = shownRows(core.store, CaptureList::Category);
        core.store.clear(CaptureList::Category);

        core.handler.resetRun();
        core.store.clear(CaptureList::All);
        CaptureFileReader reader(pcap);
        ASSERT_EQ(reader.open(path), CaptureFileReader::OpenResult::Opened);
        FileHarvest steps(core.handler, core.extractor, core.store);
        reader.startReading(steps);
        EXPECT_TRUE(reader.harvest([&c] {
            if (c.listingBehind) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }));

        EXPECT_FALSE(direct.empty());
        EXPECT_EQ(shownRows(core.store, CaptureList::All), direct);
        EXPECT_EQ(shownRows(core.store, CaptureList::Category), directView);
        EXPECT_EQ(directView.empty(), std::string(c.view).empty());
        core.store.clear(CaptureList::Category);
    }
}

}  // namespace
