#include "AppFixture.h"

#include "support/CaptureFileWriter.h"
#include "support/NamedPipe.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/MainWindow.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QStatusBar>

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QToolTip>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kSynAck = 0x12;
const char* const kClient = "10.20.30.40";
const char* const kServer = "10.9.9.9";
const char* const kRequest = "GET /music/a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";
const char* const kPage = "HTTP/1.1 200 OK\r\n\r\n<a href=\"http://pics.example/p/b.jpg\">b</a>";

// A fetch captured on another machine (kClient): the handshake, a request for a sound file
// and the answer, a page that links a picture.
void writeFetchMadeElsewhere(const std::string& path) {
    const FrameLayout toServer{.source = kClient, .destination = kServer};
    const FrameLayout toClient{
        .source = kServer, .destination = kClient, .sourcePort = 80, .destinationPort = 40000};
    CaptureFileWriter writer(path);
    FrameLayout frame = toServer;
    frame.tcpFlags = kSyn;
    writer.frame(frame);
    frame = toClient;
    frame.tcpFlags = kSynAck;
    writer.frame(frame);
    frame = toServer;
    frame.payload = kRequest;
    writer.frame(frame);
    frame = toClient;
    frame.payload = kPage;
    writer.frame(frame);
    ASSERT_TRUE(writer.close());
}

class CaptureFileWindowTest : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings(
            "[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n"
            "[FileType]\n音频文件=1.mp3|\n图片文件=1.jpg|\n未定义类型=0\n");
        ASSERT_TRUE(startTolvane());
        dialogs_.messages.clear();
    }

    std::string path(const char* name) const {
        return folder_.filePath(QString::fromLatin1(name)).toStdString();
    }

    // Two files named as captures that are none: a request saved as text, and an empty file.
    struct NoCaptures {
        std::string text;
        std::string empty;
    };
    NoCaptures writeNoCaptures() const {
        const NoCaptures files{path("notes.pcap"), path("empty.pcap")};
        std::ofstream(files.text) << "GET /a.mp3 HTTP/1.1\r\nHost: media.example\r\n\r\n";
        std::ofstream{files.empty};
        return files;
    }

    // A capture of count UDP frames of the client's, each with the payload "frame".
    std::string writeFrames(const char* name, size_t count) const {
        const std::string file = path(name);
        CaptureFileWriter writer(file);
        for (size_t i = 0; i < count; ++i) {
            writer.frame(FrameLayout{.protocol = 17, .source = kClient, .payload = "frame"});
        }
        EXPECT_TRUE(writer.close());
        return file;
    }

    // Chooses the file (and types the field) in the dialog of "打开抓包文件…".
    void open(const std::string& file, const QString& field = {}) {
        dialogs_.files.push_back(QString::fromStdString(file));
        dialogs_.fileFields.push_back(field);
        action("N61")->trigger();
    }

    void waitForTheEnd() {
        QTRY_VERIFY_WITH_TIMEOUT(!main().readingFile(), 30000);
        EXPECT_FALSE(main().fileProgress->isVisible());
        EXPECT_FALSE(main().fileCancel->isVisible());
        EXPECT_TRUE(main().btn3->isEnabled());
        EXPECT_TRUE(action("N12")->isEnabled());
        EXPECT_TRUE(action("N61")->isEnabled());
        EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("停止嗅探"));
    }

    // The rows of the whole list as "column|column|...", the first three columns.
    QStringList rows() {
        QStringList texts;
        const QStringList types = column(main().LV1Model, 0);
        const QStringList directions = column(main().LV1Model, 1);
        const QStringList addresses = column(main().LV1Model, 2);
        const QStringList notes = column(main().LV1Model, 3);
        for (qsizetype i = 0; i < types.size(); ++i) {
            texts << types[i] + "|" + directions[i] + "|" + addresses[i] + "|" + notes[i];
        }
        return texts;
    }
};

TEST_F(CaptureFileWindowTest, AFileMadeElsewhereIsListedFromItsFetchingSideInBothModes) {
    const std::string file = path("fetch.pcap");
    writeFetchMadeElsewhere(file);
    const QString request = QString::fromLatin1(kRequest);
    const QString page = QString::fromLatin1(kPage);
    struct Case {
        const char* name;
        bool packetMode;
        QString typed;  // the dialog's field of local addresses
        QStringList rows;
    };
    const Case cases[] = {
        {"address mode, decided from the handshake",
         false,
         {},
         {QStringLiteral("音频文件|本机→→网络|http://media.example/music/a.mp3|"),
          QStringLiteral("图片文件|网络→→本机|http://pics.example/p/b.jpg|")}},
        {"packet mode, decided from the handshake",
         true,
         {},
         {QStringLiteral("TCP|本机→→网络||0"), QStringLiteral("TCP|网络→→本机||0"),
          QStringLiteral("TCP|本机→→网络|") + request + "|" + QString::number(request.size()),
          QStringLiteral("TCP|网络→→本机|") + page + "|" + QString::number(page.size())}},
        {"packet mode, the server typed as this machine",
         true,
         QString::fromLatin1(kServer),
         {QStringLiteral("TCP|网络→→本机||0"), QStringLiteral("TCP|本机→→网络||0"),
          QStringLiteral("TCP|网络→→本机|") + request + "|" + QString::number(request.size()),
          QStringLiteral("TCP|本机→→网络|") + page + "|" + QString::number(page.size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.packetMode) {
            main().N34Click();
        } else {
            main().URL2Click();
        }
        open(file, c.typed);
        EXPECT_TRUE(dialogs_.messages.empty());
        waitForTheEnd();
        QTRY_COMPARE(rows().join("\n").toStdString(), c.rows.join("\n").toStdString());
        EXPECT_EQ(dialogs_.fieldLabels.back(), QStringLiteral("本机地址（可不填）:"));
    }
    // The machine's own addresses stand for this machine again once the file is read.
    EXPECT_EQ(main().core().localAddresses.items(), GetIPList());
}

TEST_F(CaptureFileWindowTest, RowsComeWhileTheFileIsReadAndCancelStopsTheReading) {
    constexpr size_t kFrames = 200000;
    const std::string file = writeFrames("long.pcap", kFrames);
    main().N34Click();
    open(file);
    ASSERT_TRUE(main().readingFile());
    EXPECT_TRUE(main().fileProgress->isVisible());
    EXPECT_TRUE(main().fileCancel->isVisible());
    EXPECT_FALSE(main().btn3->isEnabled());
    EXPECT_FALSE(action("N61")->isEnabled());
    EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("读取文件"));
    // The window takes rows while the harvest goes on.
    QTRY_VERIFY(main().LV1Model->rowCount() > 0);
    main().fileCancel->click();
    waitForTheEnd();
    EXPECT_LT(main().LV1Model->rowCount(), static_cast<int>(kFrames));
    EXPECT_TRUE(dialogs_.messages.empty());
}

// While a file is read at the window's first size, with every status text as long as it
// gets, the status bar's panels keep apart: the texts give way, cut, rather than the panels
// being drawn over each other.
TEST_F(CaptureFileWindowTest, TheStatusBarKeepsItsPanelsApartWhileAFileIsRead) {
    const std::string file = writeFrames("long.pcap", 100000);
    open(file);
    ASSERT_TRUE(main().readingFile());
    main().encryptedPanel->setText(QStringLiteral("加密连接：123456（无密钥：123456）"));
    main().listLimitPanel->setText(QStringLiteral("列表已满 500000 行，最早的 1234567 行已移出"));
    QStatusBar* bar = main().statusBar();
    QTRY_VERIFY(main().fileProgress->isVisible());
    QTRY_VERIFY(bar->layout()->geometry().width() > 0);
    std::vector<QWidget*> shown;
    for (QWidget* panel : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (panel->isVisible() && panel->width() > 0) {
            shown.push_back(panel);
        }
    }
    ASSERT_GE(shown.size(), 6u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_LE(shown[i]->geometry().right(), bar->width())
            << shown[i]->objectName().toStdString();
        for (size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " over "
                << shown[j]->objectName().toStdString();
        }
    }
    // A cut text shows whole in its tip.
    main().show();
    for (QLabel* text : {main().encryptedPanel, main().listLimitPanel}) {
        SCOPED_TRACE(text->objectName().toStdString());
        QHelpEvent tip(QEvent::ToolTip, text->rect().center(),
                       text->mapToGlobal(text->rect().center()));
        QCoreApplication::sendEvent(text, &tip);
        EXPECT_EQ(QToolTip::text(), text->text());
    }
    main().fileCancel->click();
    waitForTheEnd();
}

// Where the bar has room, its texts show whole: the site's link beside empty panels at the
// window's first size, and the counts of a file being read once the window is wide.
TEST_F(CaptureFileWindowTest, TheStatusBarShowsItsTextsWholeWhenThereIsRoom) {
    const std::string file = path("long.pcap");
    {
        CaptureFileWriter writer(file);
        for (size_t i = 0; i < 100000; ++i) {
            writer.frame(FrameLayout{.protocol = 17, .source = kClient, .payload = "frame"});
        }
        ASSERT_TRUE(writer.close());
    }
    struct Case {
        const char* name;
        int width;  // 0: the window's first width
        bool reading;
    };
    const Case cases[] = {
        {"idle at the first width", 0, false},
        {"reading in a wide window", 1600, true},
    };
    const int firstWidth = main().width();
    main().lbl1->setText(QStringLiteral("官方网站  tolvane.example.org"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main().resize(c.width > 0 ? c.width : firstWidth, main().height());
        if (c.reading) {
            open(file);
            ASSERT_TRUE(main().readingFile());
            main().encryptedPanel->setText(QStringLiteral("加密连接：12（无密钥：3）"));
            main().listLimitPanel->setText(
                QStringLiteral("列表已满 500000 行，最早的 1234567 行已移出"));
            QTRY_VERIFY(main().fileProgress->isVisible());
        }
        for (QLabel* text : {main().encryptedPanel, main().listLimitPanel, main().lbl1}) {
            SCOPED_TRACE(text->objectName().toStdString());
            QTRY_VERIFY(text->contentsRect().width() >=
                        text->fontMetrics().horizontalAdvance(text->text()));
        }
        if (c.reading) {
            main().fileCancel->click();
            waitForTheEnd();
        }
    }
}

// A named pipe is opened at once, whatever its writer does: the window answers while the
// writer is quiet, the progress shows it is busy (a pipe has no size), the frames are listed
// as they come, and a quiet pipe's reading is cancelled like a file's.
TEST_F(CaptureFileWindowTest, ANamedPipeNeverHoldsTheWindow) {
    const std::string content = writeFrames("content.pcap", 5000);
    main().N34Click();
    {
        NamedPipe pipe(path("written.pcap"));
        ASSERT_TRUE(pipe.made());
        open(pipe.path());
        ASSERT_TRUE(main().readingFile());
        ASSERT_TRUE(pipe.openWriter());
        const std::string bytes = NamedPipe::contentOf(content);
        // The first half, then the rest once the window has shown what came.
        std::atomic<bool> rest{false};
        std::thread writer([&] {
            pipe.write(std::string_view(bytes).substr(0, bytes.size() / 2));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!rest && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pipe.write(std::string_view(bytes).substr(bytes.size() / 2));
            pipe.closeWriter();
        });
        QTRY_VERIFY(main().LV1Model->rowCount() > 0);
        QTRY_COMPARE(main().fileProgress->maximum(), 0);  // busy, not a share of a size
        EXPECT_TRUE(main().readingFile());
        rest = true;
        waitForTheEnd();
        writer.join();
        QTRY_COMPARE(main().LV1Model->rowCount(), 5000);
        EXPECT_TRUE(dialogs_.messages.empty());
    }
    {
        NamedPipe pipe(path("quiet.pcap"));
        ASSERT_TRUE(pipe.made());
        open(pipe.path());
        ASSERT_TRUE(pipe.openWriter());  // and writes nothing
        ASSERT_TRUE(main().readingFile());
        QTRY_COMPARE(main().fileProgress->maximum(), 0);  // busy while the first frames wait
        main().fileCancel->click();
        waitForTheEnd();
        EXPECT_TRUE(dialogs_.messages.empty());
    }
}

// A file larger than the lists' store may hold stops its reading with a message; the program
// goes on and can read again once the lists are cleared.
TEST_F(CaptureFileWindowTest, AFileThatFillsTheListsStopsItsReadingWithAMessage) {
    const std::string file = path("full.pcap");
    {
        CaptureFileWriter writer(file);
        const std::string large(1400, 'x');
        for (int i = 0; i < 20000; ++i) {
            writer.frame(FrameLayout{.protocol = 17, .source = kClient, .payload = large});
        }
        ASSERT_TRUE(writer.close());
    }
    app_->core().store.setTextBlockLimit(1);
    main().N34Click();
    open(file);
    waitForTheEnd();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Error);
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(
        QStringLiteral("列表占用的内存已达上限，读取抓包文件已停止。")))
        << dialogs_.messages[0].text.toStdString();
    QTRY_VERIFY(main().LV1Model->rowCount() > 0);  // what was read before is listed
}

TEST_F(CaptureFileWindowTest, ClosingTheProgramWhileAFileIsReadEndsTheReading) {
    const std::string file = writeFrames("long.pcap", 100000);
    main().N34Click();
    open(file);
    ASSERT_TRUE(main().readingFile());
    main().close();
    app_.reset();  // waits for the reader and the harvest, which must end by themselves
}

// A field that holds no address is told, and the dialog opens again with the file and the
// text as they were; the address typed there reads the file from that side.
TEST_F(CaptureFileWindowTest, AFieldWithoutAnAddressAsksAgainWithTheFileAndTheTextKept) {
    const std::string file = path("fetch.pcap");
    writeFetchMadeElsewhere(file);
    dialogs_.files = {QString::fromStdString(file), QString::fromStdString(file)};
    dialogs_.fileFields = {QStringLiteral("10.9.9"), QString::fromLatin1(kServer)};
    main().N34Click();
    action("N61")->trigger();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("本机地址“10.9.9”不是有效的IP地址，多个地址请用逗号分开。"));
    ASSERT_EQ(dialogs_.fieldStarts.size(), 2u);
    EXPECT_TRUE(dialogs_.fieldStarts[0].path.isEmpty());
    EXPECT_EQ(dialogs_.fieldStarts[1].path, QString::fromStdString(file));
    EXPECT_EQ(dialogs_.fieldStarts[1].field, QStringLiteral("10.9.9"));
    waitForTheEnd();
    // The server typed as this machine: the client's first frame comes in.
    QTRY_VERIFY(!rows().isEmpty());
    EXPECT_EQ(rows().front(), QStringLiteral("TCP|网络→→本机||0"));
}

TEST_F(CaptureFileWindowTest, AFileThatIsNoCaptureIsToldAndListsNothing) {
    const auto [text, empty] = writeNoCaptures();
    struct Case {
        const char* name;
        std::string file;
        QString field;
        QString told;
    };
    const Case cases[] = {
        {"a text file",
         text,
         {},
         QStringLiteral("“notes.pcap”不是抓包文件（pcap 或 pcapng 格式），无法打开。")},
        {"an empty file",
         empty,
         {},
         QStringLiteral("“empty.pcap”不是抓包文件（pcap 或 pcapng 格式），无法打开。")},
        {"a field that holds no address", text, QStringLiteral("media.example"),
         QStringLiteral("本机地址“media.example”不是有效的IP地址，多个地址请用逗号分开。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.messages.clear();
        open(c.file, c.field);
        // The file is opened on the run's thread: it is told once the run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!main().readingFile(), 10000);
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].text, c.told);
        EXPECT_TRUE(action("N61")->isEnabled());
        EXPECT_TRUE(main().btn3->isEnabled());
        EXPECT_EQ(main().LV1Model->rowCount(), 0);
    }
}

// A file that turns out to be no capture leaves the lists of the last run as they were: the
// lists are emptied only once the file has opened as a capture.
TEST_F(CaptureFileWindowTest, AFileThatIsNoCaptureKeepsTheRowsListedBefore) {
    const std::string fetch = path("fetch.pcap");
    writeFetchMadeElsewhere(fetch);
    const auto [text, empty] = writeNoCaptures();
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {{"a text file", text}, {"an empty file", empty}};
    main().N34Click();
    open(fetch);
    waitForTheEnd();
    QTRY_VERIFY(!rows().isEmpty());
    const QStringList listed = rows();
    const size_t stored = app_->core().store.size(CaptureList::All);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.messages.clear();
        open(c.file);
        QTRY_VERIFY_WITH_TIMEOUT(!main().readingFile(), 10000);
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(app_->core().store.size(CaptureList::All), stored);
        EXPECT_EQ(rows(), listed);
    }
}

}  // namespace
