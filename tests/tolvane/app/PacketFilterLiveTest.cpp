// The packet mode with a filter on an IPv6 site, end to end: the real windows offscreen, a
// real capture run on the lab's IPv6-only adapter, the filter set through its dialog, and
// real traffic to the lab's server at [fd00:6::2] and to a second address of the same peer.
#include "AdapterLab.h"
#include "AppFixture.h"
#include "support/NetnsLab.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/FilterDialog.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/harvest/CaptureCore.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include "tolvane/app/CaptureListView.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Made before main() starts any thread, so every thread of the test shares its namespaces.
AdapterLab lab;

const QString kRequest = QStringLiteral("GET /filtered.mp3 HTTP/1.1");
const QString kDatagram = QStringLiteral("a datagram to the other address");

sockaddr_in6 ipv6Address(const char* text, uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &address.sin6_addr);
    return address;
}

// One request to the site, its answer read to the end.
void fetchFromSite() {
    const int s = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 site = ipv6Address(AdapterLab::kSite6Address, 80);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&site), sizeof site) == 0) {
        const std::string request = kRequest.toStdString() + "\r\nHost: x\r\n\r\n";
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        while (::recv(s, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(s);
}

void sendToOtherAddress() {
    const int s = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 other = ipv6Address(AdapterLab::kOther6Address, 9);
    const std::string payload = kDatagram.toStdString();
    ::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&other),
             sizeof other);
    ::close(s);
}

class PacketFilterLiveTest : public AppFixture {
  protected:
    void SetUp() override {
        REQUIRE_LAB(lab.problem());
        lab.useAdapters({AdapterLab::kIpv6Adapter});
        writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=at6\n");
        ASSERT_TRUE(startTolvane());
        dialogs_.messages.clear();
    }

    // The filter's site, set through the dialog.
    void filterOn(const QString& site) {
        action("N39")->trigger();
        QPointer<FilterDialog> dialog = main().filterDialog();
        ASSERT_FALSE(dialog.isNull());
        dialog->CBB3->setEditText(site);
        dialog->btn1Click();
        QTRY_VERIFY(dialog.isNull());
    }

    // Sends the traffic the filter is to drop, then the traffic it is to keep, until two rows
    // of the kept are listed: by then the dropped traffic sent before the second went through
    // the handler ahead of it (the neighbours are known after the first round).
    bool listsWithTraffic(void (*sendDropped)(), void (*sendKept)(), const QString& kept) {
        for (int round = 0; round < 50 && rowsHolding(kept).size() < 2; ++round) {
            sendDropped();
            sendKept();
            QTest::qWait(100);
        }
        return rowsHolding(kept).size() >= 2;
    }

    // The rows whose payload text holds text (a TCP payload text begins with the options of
    // its header, which is read as 20 bytes long).
    QList<int> rowsHolding(const QString& text) {
        const QStringList payloads = column(main().LV1Model, 2);
        QList<int> rows;
        for (int row = 0; row < payloads.size(); ++row) {
            if (payloads[row].contains(text)) {
                rows << row;
            }
        }
        return rows;
    }

    // The endpoint of a row, as the list hands it on.
    std::string endpointOf(int row) {
        main().LV1->selectionModel()->select(
            main().LV1Model->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const std::optional<SelectedEntry> entry = main().LVSLT();
        return entry && entry->data ? entry->data->Endpoint : std::string();
    }
};

TEST_F(PacketFilterLiveTest, ListsOnlyTheFramesOfTheIPv6SiteTheFilterNames) {
    struct Case {
        const char* name;
        QString site;
        void (*sendKept)();
        QString kept;
        void (*sendDropped)();
        QString dropped;
        std::string endpoint;  // of the kept frames
    };
    const Case cases[] = {
        {"the site with scheme, port and path", QStringLiteral("http://[fd00:6::2]:80/a.mp3"),
         fetchFromSite, kRequest, sendToOtherAddress, kDatagram, "[fd00:6::2]:80"},
        {"the other address, written long", QStringLiteral("fd00:6:0:0:0:0:0:3"),
         sendToOtherAddress, kDatagram, fetchFromSite, kRequest, "[fd00:6::3]:9"},
    };
    main().N34->trigger();  // the packet mode
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filterOn(c.site);
        main().btn3->click();
        ASSERT_FALSE(main().btn3->isEnabled()) << "capture did not start";
        ASSERT_TRUE(listsWithTraffic(c.sendDropped, c.sendKept, c.kept));
        EXPECT_TRUE(rowsHolding(c.dropped).isEmpty());
        const int row = rowsHolding(c.kept).front();
        EXPECT_EQ(column(main().LV1Model, 1)[row], QStringLiteral("本机→→网络"));
        EXPECT_EQ(endpointOf(row), c.endpoint);
        main().btn4->click();
    }
    EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
