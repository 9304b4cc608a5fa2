#include "common/GbkCodec.h"
#include "tolvane/harvest/Extractor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

struct Row {
    std::string type, direction, address;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.type << ", " << row.direction << ", " << row.address << "}";
}

const std::string OUT = gbk::fromUtf8("本机→→网络");
const std::string IN = gbk::fromUtf8("网络→→本机");
const std::string AUDIO = gbk::fromUtf8("音频文件");
const std::string VIDEO = gbk::fromUtf8("视频文件");
const std::string PICTURE = gbk::fromUtf8("图片文件");
const std::string STREAM = gbk::fromUtf8("视音频文件");
const std::string UNDEFINED = gbk::fromUtf8("未定义");

struct Payload {
    std::string text;
    bool outgoing = true;
};

struct Case {
    const char* name;
    std::vector<Payload> payloads;
    std::vector<Row> all;
    std::vector<Row> category = {};
    const char* view = "";  // the open category view, "" for "全部"
    bool repeatUrl = false;
    int skew = -1;
};

class SearchsTest : public ::testing::Test {
  protected:
    SearchsTest() {
        Catalogue catalogue = Catalogue::builtIn();
        catalogue.categories[0].extensions = Catalogue::readCategoryValue("1.flv|1.mp4|");
        catalogue.categories[1].extensions = Catalogue::readCategoryValue("1.mp3|1.wma|");
        catalogue.categories[2].extensions = Catalogue::readCategoryValue("1.jpg|1.png|");
        catalogue.undefinedAllowed = true;
        holder.set(catalogue);
        settings.setAdvertisement("http://tolvane.example.org/admax.htm");
        settings.setBannerLocation("http://127.0.0.1:9/Banner.htm");
    }

    std::vector<Row> rows(CaptureList list) {
        std::vector<Row> result;
        for (const CaptureRow& row : store.rows(list)) {
            result.push_back({row.caption, row.direction, *row.address});
        }
        return result;
    }

    void run(const Case& c) {
        store.clear(CaptureList::All);
        store.clear(CaptureList::Category);
        skew.reset();
        settings.repeatUrl = c.repeatUrl;
        settings.setCategoryView(gbk::fromUtf8(c.view));
        for (const Payload& payload : c.payloads) {
            extractor.Searchs(makeSharedText(payload.text), "10.0.0.1:80", payload.outgoing);
        }
    }

    CaptureStore store;
    CatalogueHolder holder;
    HarvestSettings settings;
    PayloadSkewState skew;
    Extractor extractor{store, holder, settings, skew};
};

const std::string kGet = "GET /music/a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";

TEST_F(SearchsTest, Table) {
    const std::string gbkHost = gbk::fromUtf8("<a href=\"http://媒体.example/a.mp3\">");
    // Address texts (after "://") of exactly the longest length taken, and one byte more.
    const std::string longest =
        "h.example/" + std::string(Extractor::kMaxAddressText - 14, 'a') + ".mp3";
    const std::string tooLong =
        "h.example/" + std::string(Extractor::kMaxAddressText - 13, 'a') + ".mp3";
    const Case cases[] = {
        {"request line",
         {{kGet}},
         {{AUDIO, OUT, "http://media.example/music/a.mp3"}},
         {},
         "",
         false,
         0},
        {"request line after 12 characters",
         {{"0123456789ab" + kGet}},
         {{AUDIO, OUT, "http://media.example/music/a.mp3"}},
         {},
         "",
         false,
         12},
        {"incoming request line is listed as outgoing",
         {{kGet, false}},
         {{AUDIO, OUT, "http://media.example/music/a.mp3"}},
         {},
         "",
         false,
         0},
        {"POST with a port",
         {{"POST /up/b.jpg HTTP/1.1\r\nHost: media.example:8080\r\n\r\n"}},
         {{PICTURE, OUT, "http://media.example:8080/up/b.jpg"}},
         {},
         "",
         false,
         0},
        {"POST after 7 characters",
         {{"1234567POST /up/b.jpg HTTP/1.1\r\nHost: media.example\r\n\r\n"}},
         {{PICTURE, OUT, "http://media.example/up/b.jpg"}},
         {},
         "",
         false,
         7},
        {"proxy target",
         {{"GET  http://media.example/a.mp3  HTTP/1.1\r\nHost: media.example\r\n\r\n"}},
         {{AUDIO, OUT, "http://media.example/a.mp3"}},
         {},
         "",
         false,
         0},
        {"HOST: yields nothing, not even from the scan",
         {{"GET /a.mp3 HTTP/1.1\r\nHOST: media.example\r\nReferer: "
           "http://media.example/b.mp3\r\n\r\n"}},
         {}},
        {"Host: without carriage return after it",
         {{"GET /a.mp3 HTTP/1.1\r\nHost: media.example"}},
         {}},
        {"no carriage return after the method",
         {{"ab\r\nHost: media.example GET /a.mp3 HTTP/1.1"}},
         {}},
        {"HTTP/0.9: no blank after the target",
         {{"GET /a.mp3\r\nHost: media.example\r\n\r\n"}},
         {{AUDIO, OUT, "http://media.example/a.mp3"}},
         {},
         "",
         false,
         0},
        {"a target that is not a path", {{"GET * HTTP/1.1\r\nHost: media.example\r\n\r\n"}}, {}},
        {"same request twice replaces the older row",
         {{kGet}, {"GET /other.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n"}, {kGet}},
         {{AUDIO, OUT, "http://media.example/other.mp3"},
          {AUDIO, OUT, "http://media.example/music/a.mp3"}},
         {},
         "",
         false,
         0},
        {"same request twice with repeats allowed",
         {{kGet}, {kGet}},
         {{AUDIO, OUT, "http://media.example/music/a.mp3"},
          {AUDIO, OUT, "http://media.example/music/a.mp3"}},
         {},
         "",
         true,
         0},
        {"the scan keeps the first of two equal addresses",
         {{"see http://media.example/v/clip.flv\r\n", false},
          {"again http://media.example/v/clip.flv\r\n", true}},
         {{VIDEO, IN, "http://media.example/v/clip.flv"}}},
        {"HTML link in quotes",
         {{"<a href=\"http://media.example/v/clip.flv\">clip</a>", false}},
         {{VIDEO, IN, "http://media.example/v/clip.flv"}}},
        {"RTSP request tail and stream number",
         {{"DESCRIBE rtsp://media.example/live/a.rm RTSP/1.0\r\nCSeq: 1\r\n"},
          {"SETUP rtsp://media.example/live/a.rm/streamid=0 RTSP/1.0\r\n"}},
         {{STREAM, OUT, "rtsp://media.example/live/a.rm"}}},
        {"stream tracks",
         {{"x rtsp://media.example/live/a.rm/audio\r\n"}},
         {{STREAM, OUT, "rtsp://media.example/live/a.rm"}}},
        {"fragment",
         {{"x http://media.example/a.mp3#t=10\r\n"}},
         {{AUDIO, OUT, "http://media.example/a.mp3"}}},
        {"slash in the query",
         {{"x http://media.example/play.asp?f=/x/y.mp3\r\n"}},
         {{UNDEFINED, OUT, "http://media.example/play.asp?f="}}},
        {"trailing slash",
         {{"x http://media.example/dir/\r\n"}},
         {{UNDEFINED, OUT, "http://media.example/dir"}}},
        {"trailing words",
         {{"x http://media.example/a.mp3 and more\r\n"}},
         {{AUDIO, OUT, "http://media.example/a.mp3"}}},
        {"10-character rule",
         {{"x http://a/b\r\ny http://ab\r\n"}},
         {{UNDEFINED, OUT, "http://a/b"}}},
        {"scheme window at the start of a payload", {{"http://media.example/a.mp3\r\n"}}, {}},
        {"fewer than six characters before the scheme", {{"x mms://media.example/live\r\n"}}, {}},
        {"scheme window ebhttp",
         {{"mywebhttp://media.example/a.mp3\r\n"}},
         {{AUDIO, OUT, "ebhttp://media.example/a.mp3"}}},
        {"GBK host skipped", {{gbkHost}}, {}},
        {"the longest address text taken",
         {{"x http://" + longest + "\r\n"}},
         {{AUDIO, OUT, "http://" + longest}}},
        {"an address text running on past it is none", {{"x http://" + tooLong + "\r\n"}}, {}},
        {"MMS identifier units",
         {{"play mms://media.example/live?id=0123456789\r\n"}},
         {{STREAM, OUT, "mms://media.example/live?id=01234567"}}},
        {"advertisement page in any case",
         {{"GET /ADMAX.htm HTTP/1.1\r\nHost: Tolvane.Example.org\r\n\r\n"}},
         {},
         {},
         "",
         false,
         -1},
        {"the banner's address", {{"GET /banner.HTM HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n"}}, {}},
        {"a scanned address is not compared with the banner's",
         {{"x http://127.0.0.1:9/banner.htm\r\n"}},
         {{UNDEFINED, OUT, "http://127.0.0.1:9/banner.htm"}}},
        {"zero-byte mark ends an address",
         {{"x http://media.example/a.mp3\xA5\xFEtail\r\n"}},
         {{AUDIO, OUT, "http://media.example/a.mp3"}}},
        {"picture view takes pictures only",
         {{"x http://h.example/a.jpg\r\ny http://h.example/b.mp3\r\n"}},
         {{PICTURE, OUT, "http://h.example/a.jpg"}, {AUDIO, OUT, "http://h.example/b.mp3"}},
         {{"", OUT, "http://h.example/a.jpg"}},
         "图片文件"},
        {"video and audio view takes all three kinds",
         {{"x http://h.example/a.flv\r\ny http://h.example/b.mp3\r\nz rtsp://h.example/live\r\n"}},
         {{VIDEO, OUT, "http://h.example/a.flv"},
          {AUDIO, OUT, "http://h.example/b.mp3"},
          {STREAM, OUT, "rtsp://h.example/live"}},
         {{"", OUT, "http://h.example/a.flv"},
          {"", OUT, "http://h.example/b.mp3"},
          {"", OUT, "rtsp://h.example/live"}},
         "视音频文件"},
        {"category view: an incoming repeat leaves the view row",
         {{"x http://h.example/a.jpg\r\n", true}, {"x http://h.example/a.jpg\r\n", false}},
         {{PICTURE, OUT, "http://h.example/a.jpg"}, {PICTURE, IN, "http://h.example/a.jpg"}},
         {{"", OUT, "http://h.example/a.jpg"}},
         "图片文件",
         true},
        {"category view: an outgoing repeat replaces an http row",
         {{"x http://h.example/a.jpg\r\n", false}, {"x http://h.example/a.jpg\r\n", true}},
         {{PICTURE, IN, "http://h.example/a.jpg"}, {PICTURE, OUT, "http://h.example/a.jpg"}},
         {{"", OUT, "http://h.example/a.jpg"}},
         "图片文件",
         true},
    };
    for (const Case& c : cases) {
        run(c);
        EXPECT_EQ(rows(CaptureList::All), c.all) << c.name;
        EXPECT_EQ(rows(CaptureList::Category), c.category) << c.name;
        EXPECT_EQ(skew.PayloadSkew, c.skew) << c.name;
    }
}

TEST_F(SearchsTest, RowsOfOnePayloadShareItsText) {
    const std::string page =
        "<a href=\"http://h.example/1.mp3\"> <a href=\"http://h.example/2.mp3\">";
    const SharedText payload = makeSharedText(page);
    extractor.Searchs(payload, "10.0.0.1:80", false);
    std::vector<LvDataView> listed;
    store.forEachRow(CaptureList::All, [&](const CaptureRowView& row) {
        ASSERT_TRUE(row.data);
        listed.push_back(*row.data);
    });
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].PacketText.data(), listed[1].PacketText.data());  // kept once
    EXPECT_EQ(listed[0].PacketText, page);
    EXPECT_EQ(listed[0].Endpoint, "10.0.0.1:80");
    EXPECT_FALSE(store.ListBusy);
}

TEST_F(SearchsTest, ReplacedRequestKeepsTheLaterPayload) {
    extractor.Searchs(makeSharedText(kGet + "first"), "e", true);
    extractor.Searchs(makeSharedText(kGet + "second"), "e", true);
    const std::vector<CaptureRow> listed = store.rows(CaptureList::All);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(*listed[0].data->PacketText, kGet + "second");
}

TEST_F(SearchsTest, HostilePayloadYieldsBoundedAddressText) {
    std::string hostile;
    while (hostile.size() < 65536) {
        hostile += "a://";
    }
    extractor.Searchs(makeSharedText(hostile), "10.0.0.1:80", false);
    size_t addressText = 0;
    for (const CaptureRow& row : store.rows(CaptureList::All)) {
        addressText += row.address->size();
    }
    EXPECT_LE(addressText, Extractor::kAddressTextPerPayloadByte * hostile.size());
    EXPECT_FALSE(store.ListBusy);
}

TEST(HarvestSettings, ReadFromTheSettingsFileAsTheWindowReadsThem) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("harvest-settings-" + std::to_string(::getpid()));
    std::ofstream(path) << "[system]\r\nvendorHost=ads.example\r\nrepeatURL=1\r\n";
    const ProfileFile file(path.string());
    HarvestSettings settings;
    settings.load(&file);
    EXPECT_TRUE(settings.excluded("http://ADS.example/admax.htm"));
    EXPECT_TRUE(settings.repeatUrl);
    std::filesystem::remove(path);

    HarvestSettings defaults;
    defaults.load(nullptr);
    EXPECT_TRUE(defaults.excluded("http://tolvane.example.org/admax.htm"));
    EXPECT_FALSE(defaults.repeatUrl);
}

TEST(FindFrom, Positions) {
    EXPECT_EQ(FindFrom("b", "abcb", 1), 2u);
    EXPECT_EQ(FindFrom("b", "abcb", 3), 4u);
    EXPECT_EQ(FindFrom("b", "abcb", 0), 2u);
    EXPECT_EQ(FindFrom("b", "abcb", 5), 0u);
    EXPECT_EQ(FindFrom("x", "abcb", 1), 0u);
}

// Requests and bodies read from connections' messages take the same rules as payloads:
// classification, exclusion and duplicates; the row keeps the request text.
TEST_F(SearchsTest, StreamRequestsAndBodiesAreListedAsRequestsAndScansAre) {
    const std::string requestText = "GET /s/a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";
    extractor.streamRequest({"https://media.example/s/a.mp3", requestText}, "[fd00::2]:443", true);
    extractor.streamRequest({"https://media.example/s/a.mp3", requestText}, "[fd00::2]:443", true);
    extractor.streamRequest({"https://media.example/page", "GET /page HTTP/1.1\r\n\r\n"},
                            "[fd00::2]:443", true);
    extractor.streamRequest({"http://tolvane.example.org/admax.htm", "x"}, "10.0.0.1:80", true);
    extractor.streamBody("<a href=\"https://cdn.example/v/b.mp4\">", "[fd00::2]:443", false);
    EXPECT_EQ(rows(CaptureList::All),
              (std::vector<Row>{{AUDIO, OUT, "https://media.example/s/a.mp3"},
                                {UNDEFINED, OUT, "https://media.example/page"},
                                {VIDEO, IN, "https://cdn.example/v/b.mp4"}}));
    const std::optional<CaptureRow> request =
        store.firstRowWithAddress(CaptureList::All, "https://media.example/s/a.mp3");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request->data->PacketText, requestText);
    EXPECT_EQ(request->data->Endpoint, "[fd00::2]:443");
    EXPECT_EQ(skew.PayloadSkew, -1);  // learned from frames only
}

}  // namespace
