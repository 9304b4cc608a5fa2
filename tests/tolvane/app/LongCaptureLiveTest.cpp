// Long captures end to end: the real windows offscreen and a real capture run on the lab's
// IPv6-only adapter in the packet mode, fed with datagrams to the lab's peer. The packet list
// keeps its set size, a list out of room stops the capture with a message, and the kernel
// buffer the settings name is the one the capture asks for.
#include "AdapterLab.h"
#include "AppFixture.h"
#include "common/Dialogs.h"
#include "common/SettingKeys.h"
#include "support/NetnsLab.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/CaptureListView.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Made before main() starts any thread, so every thread of the test shares its namespaces.
AdapterLab lab;

// One datagram to the peer's second address, where nothing listens.
void sendDatagram(const std::string& payload) {
    const int s = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 other{};
    other.sin6_family = AF_INET6;
    other.sin6_port = htons(9);
    ::inet_pton(AF_INET6, AdapterLab::kOther6Address, &other.sin6_addr);
    ::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&other),
             sizeof other);
    ::close(s);
}

// "datagram 007" for 7: numbered so a row tells which datagram it shows.
QString numbered(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "datagram %03d", number);
    return QString::fromLatin1(text);
}

void sendNumbered(int first, int count) {
    for (int number = first; number < first + count; ++number) {
        sendDatagram(numbered(number).toStdString());
    }
}

// What the capture library was asked for while opening, through the bound entry point.
int askedBufferBytes = -1;
PcapNet::SetOption realSetBufferSize = nullptr;
int recordBufferSize(pcap_t* handle, int bytes) {
    askedBufferBytes = bytes;
    return realSetBufferSize(handle, bytes);
}

class LongCaptureLiveTest : public AppFixture {
  protected:
    void SetUp() override { REQUIRE_LAB(lab.problem()); }

    void start(const char* settings) {
        lab.useAdapters({AdapterLab::kIpv6Adapter});
        writeSettings(settings);
        ASSERT_TRUE(startTolvane());
        dialogs_.messages.clear();
        main().N34->trigger();  // the packet mode
    }

    void startCapture() {
        main().btn3->click();
        ASSERT_FALSE(main().btn3->isEnabled()) << "capture did not start";
    }

    // The row whose payload holds the datagram, or -1.
    int rowOf(const QString& datagram) {
        const QStringList payloads = column(main().LV1Model, 2);
        for (int row = 0; row < payloads.size(); ++row) {
            if (payloads[row].contains(datagram)) {
                return row;
            }
        }
        return -1;
    }

    // Sends the datagrams, and again should the capture have missed the last one. The
    // library hands frames over when its read times out, so each sending is given well over
    // that to show, on a loaded machine too.
    bool listed(int first, int count) {
        for (int round = 0; round < 3; ++round) {
            sendNumbered(first, count);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 5 * CaptureRun::kReadTimeoutMs + 5000) {
                if (rowOf(numbered(first + count - 1)) >= 0) {
                    return true;
                }
                QTest::qWait(50);
            }
        }
        return false;
    }

    void selectRow(int row) {
        main().LV1->selectionModel()->setCurrentIndex(
            main().LV1Model->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QString selectedPayload() {
        const std::optional<SelectedEntry> entry = main().LVSLT();
        return entry ? QString::fromLatin1(entry->address) : QString();
    }
};

TEST_F(LongCaptureLiveTest, TheOldestPacketRowsLeaveTheListPastItsSize) {
    ASSERT_NO_FATAL_FAILURE(
        start("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=at6\npacketListRows=40\n"));
    QAbstractItemModelTester tester(main().LV1Model,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(settingsWindow().spnPacketRows->value(), 40);
    ASSERT_NO_FATAL_FAILURE(startCapture());

    ASSERT_TRUE(listed(0, 10));
    EXPECT_TRUE(main().listLimitPanel->text().isEmpty());
    // One row that is to leave, and one that is to stay while the rows above it leave.
    selectRow(rowOf(numbered(5)));
    ASSERT_TRUE(selectedPayload().contains(numbered(5)));

    ASSERT_TRUE(listed(10, 30));
    ASSERT_TRUE(listed(40, 60));
    EXPECT_EQ(main().LV1Model->rowCount(), 40);
    EXPECT_EQ(rowOf(numbered(5)), -1);
    EXPECT_EQ(rowOf(numbered(0)), -1);
    // The selected row left with the others: nothing is selected, nothing stale is offered.
    EXPECT_FALSE(main().LVSLT().has_value());
    for (const QModelIndex& index : main().LV1->selectionModel()->selectedIndexes()) {
        EXPECT_LT(index.row(), main().LV1Model->rowCount());
    }

    // A few more rows: those above the newest one leave, it moves up and stays selected.
    selectRow(main().LV1Model->rowCount() - 1);
    const QString newest = selectedPayload();
    ASSERT_TRUE(listed(100, 3));
    ASSERT_EQ(main().LV1->selectionModel()->selectedRows().size(), 1);
    EXPECT_LT(main().LV1->selectionModel()->selectedRows()[0].row(), 39);
    EXPECT_EQ(selectedPayload(), newest);
    EXPECT_EQ(main().LV1Model->rowCount(), 40);

    QTRY_VERIFY_WITH_TIMEOUT(main().listLimitPanel->text().contains(QStringLiteral("最早的")),
                             3000);
    EXPECT_TRUE(main().listLimitPanel->text().startsWith(QStringLiteral("列表已满 40 行")))
        << main().listLimitPanel->text().toStdString();
    main().btn4->click();
    EXPECT_TRUE(dialogs_.messages.empty());

    // Clearing empties the count with the list.
    action("N9")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(main().listLimitPanel->text().isEmpty(), 3000);
}

TEST_F(LongCaptureLiveTest, AListOutOfRoomStopsTheCaptureWithAMessage) {
    ASSERT_NO_FATAL_FAILURE(
        start("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=at6\n"));
    // The lists' texts may take one block of their store: a few thousand datagrams fill it.
    app_->core().store.setTextBlockLimit(1);
    ASSERT_NO_FATAL_FAILURE(startCapture());
    const std::string large(1400, 'x');
    for (int round = 0; round < 200 && !main().btn3->isEnabled(); ++round) {
        for (int i = 0; i < 100; ++i) {
            sendDatagram(large);
        }
        QTest::qWait(20);
    }
    QTRY_VERIFY_WITH_TIMEOUT(main().btn3->isEnabled(), 5000);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Error);
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(
        QStringLiteral("列表占用的内存已达上限，嗅探已停止。")));
    EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("停止嗅探"));
    EXPECT_GT(main().LV1Model->rowCount(), 0);

    // The program goes on: the list is cleared and a new capture lists again.
    action("N9")->trigger();
    EXPECT_EQ(main().LV1Model->rowCount(), 0);
    ASSERT_NO_FATAL_FAILURE(startCapture());
    EXPECT_TRUE(listed(0, 1));
    main().btn4->click();
    EXPECT_EQ(dialogs_.messages.size(), 1u);
}

TEST_F(LongCaptureLiveTest, TheCaptureAsksForTheKernelBufferTheSettingsName) {
    struct Case {
        const char* name;
        bool libraryOpensInSteps;
        int askedBytes;  // -1: not asked
    };
    const Case cases[] = {
        {"a library that opens in steps", true, 8 * 1024 * 1024},
        {"an older library, opened in one call", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(
            "[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=at6\ncaptureBufferMB=8\n"));
        EXPECT_EQ(settingsWindow().spnBuffer->value(), 8);
        PcapNet& pcap = app_->pcap();
        ASSERT_TRUE(pcap.opensInSteps()) << "the machine's library opens in steps";
        realSetBufferSize = pcap.setBufferSize;
        pcap.setBufferSize = recordBufferSize;
        if (!c.libraryOpensInSteps) {
            pcap.create = nullptr;
        }
        askedBufferBytes = -1;
        ASSERT_NO_FATAL_FAILURE(startCapture());
        EXPECT_EQ(askedBufferBytes, c.askedBytes);
        EXPECT_TRUE(listed(0, 1));
        main().btn4->click();
        EXPECT_TRUE(dialogs_.messages.empty());
        app_.reset();
    }
}

TEST_F(LongCaptureLiveTest, TheSizesSetInTheDialogAreStoredAndUsedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(
        start("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=at6\n"));
    EXPECT_EQ(settingsWindow().spnBuffer->value(), CaptureRun::kDefaultBufferMiB);
    EXPECT_EQ(settingsWindow().spnPacketRows->value(),
              static_cast<int>(CaptureStore::kDefaultPacketRowLimit));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kCaptureBufferMb),
              QStringLiteral("<absent>"));
    settingsWindow().spnBuffer->setValue(16);
    settingsWindow().spnPacketRows->setValue(1000);
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kCaptureBufferMb),
              QStringLiteral("16"));
    EXPECT_EQ(readSetting(settingkeys::kSystem, settingkeys::kPacketListRows),
              QStringLiteral("1000"));
    EXPECT_EQ(app_->core().run.bufferMiB(), 16);
    EXPECT_EQ(app_->core().store.packetRowLimit(), 1000u);
}

}  // namespace
