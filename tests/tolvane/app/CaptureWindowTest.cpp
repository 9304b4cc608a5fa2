#include "AppFixture.h"

#include "common/GbkCodec.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/FilterDialog.h"
#include "tolvane/app/ListCellDelegate.h"
#include "tolvane/app/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include "tolvane/app/CaptureListView.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool ciRun() {
    return qEnvironmentVariable("CI") == QStringLiteral("true");
}

void sendUdpToLoopback(const std::string& payload) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // discard: nothing needs to listen
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

CaptureRow addressRow(const char* type, const char* address) {
    CaptureRow row;
    row.caption = gbk::fromUtf8(type);
    row.direction = gbk::fromUtf8("本机→→网络");
    row.address = makeSharedText(address);
    row.data = std::make_shared<const LvData>(LvData{"10.0.0.1:80", makeSharedText("GET")});
    return row;
}

class CaptureWindowTest : public AppFixture {
  protected:
    void start(const char* adapter,
               std::vector<std::string> libraries = PcapNet::defaultLibraryNames()) {
        writeSettings((std::string("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=") +
                       adapter + "\n")
                          .c_str());
        ASSERT_TRUE(startTolvane(std::move(libraries)));
        dialogs_.messages.clear();
    }
};

TEST_F(CaptureWindowTest, CaptureOnLoopbackListsPacketsAndStops) {
    start("lo");
    main().N34Click();
    main().core().store.append(CaptureList::All, addressRow("视频文件", "http://h/old.flv"));
    main().btn3->click();
    if (main().btn3->isEnabled()) {
        if (ciRun()) {
            FAIL() << "cannot capture on lo";
        }
        GTEST_SKIP() << "cannot capture on lo (needs root or the capture rights)";
    }
    EXPECT_FALSE(action("N12")->isEnabled());
    EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("开始嗅探"));
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(main().LV1Model->rowCount(), 0);  // emptied by the start

    // Auto-start while a run is going does nothing. The handler has run once the timer's
    // interval is back to 0.
    main().tmr2.start(1);
    QTRY_COMPARE_WITH_TIMEOUT(main().tmr2.interval(), 0, 10000);
    EXPECT_FALSE(main().tmr2.isActive());
    EXPECT_FALSE(main().btn3->isEnabled());
    EXPECT_TRUE(dialogs_.messages.empty());

    const QString payload = QStringLiteral("tolvane-loopback-probe");
    QElapsedTimer waited;
    waited.start();
    while (!column(main().LV1Model, 2).contains(payload) && waited.elapsed() < 5000) {
        sendUdpToLoopback(payload.toStdString());
        QTest::qWait(50);
    }
    const int row = static_cast<int>(column(main().LV1Model, 2).indexOf(payload));
    ASSERT_GE(row, 0);
    EXPECT_EQ(column(main().LV1Model, 0)[row], QStringLiteral("UDP"));
    EXPECT_EQ(column(main().LV1Model, 1)[row], QStringLiteral("本机→→网络"));
    EXPECT_EQ(column(main().LV1Model, 3)[row], QString::number(payload.size()));
    QTRY_VERIFY(main().cbb2->findText(QStringLiteral("127.0.0.1")) >= 0);

    PacketFilter filter;
    filter.host = "127.0.0.1";
    filter.text = "x";
    main().core().handler.setFilter(filter);
    main().btn4->click();
    EXPECT_TRUE(main().btn3->isEnabled());
    EXPECT_TRUE(action("N12")->isEnabled());
    EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("停止嗅探"));
    PacketFilter kept;
    kept.host = "127.0.0.1";
    EXPECT_EQ(main().core().handler.filter(), kept);
}

TEST_F(CaptureWindowTest, StartOnAMissingAdapterEmptiesTheListThenArmsTheAdapterTest) {
    start("no-such-adapter");
    main().tmr5.stop();
    main().core().store.append(CaptureList::All, addressRow("视频文件", "http://h/a.flv"));
    main().btn3->click();
    EXPECT_EQ(main().LV1Model->rowCount(), 0);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("网络适配器设置错误，程序将会测试所有网络适配器！"));
    EXPECT_TRUE(main().tmr5.isActive());
    EXPECT_TRUE(main().btn3->isEnabled());
}

TEST_F(CaptureWindowTest, AdapterThatCannotBeOpenedIsExplainedAndStartsNothing) {
    start("fake0", {std::string(FAKE_PCAP_NOOPEN_DIR) + "/libpcap.so.0.8"});
    main().btn3->click();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Error);
    EXPECT_TRUE(
        dialogs_.messages[0].text.startsWith(QStringLiteral("无法打开网络适配器“fake0”！")));
    EXPECT_TRUE(
        dialogs_.messages[0].text.contains(QStringLiteral("setcap cap_net_raw,cap_net_admin=eip")));
    EXPECT_TRUE(main().btn3->isEnabled());
    EXPECT_EQ(main().bsSkinStatusPanel5->text(), QStringLiteral("停止嗅探"));
}

TEST_F(CaptureWindowTest, WorkModesSwitchCaptionsNotRows) {
    start("lo");
    CaptureStore& store = main().core().store;
    store.append(CaptureList::All, addressRow("图片文件", "http://h/a.jpg"));
    store.append(CaptureList::All, addressRow("音频文件", "http://h/b.mp3"));
    store.append(CaptureList::All, addressRow("视音频文件", "rtsp://h/c"));
    store.append(CaptureList::All, addressRow("未定义", "http://h/d"));

    action("N45")->trigger();  // the view "图片文件"
    EXPECT_EQ(main().notebook->currentIndex(), 1);
    EXPECT_EQ(column(main().lv2Model, 1), QStringList{QStringLiteral("http://h/a.jpg")});
    action("N41")->trigger();
    EXPECT_EQ(column(main().lv2Model, 1),
              QStringList({QStringLiteral("http://h/b.mp3"), QStringLiteral("rtsp://h/c")}));
    EXPECT_EQ(main().lv2Model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString(75, QLatin1Char(' ')) + QStringLiteral("地    址  [视音频文件]"));

    main().N34->trigger();
    EXPECT_TRUE(main().N34->isChecked());
    EXPECT_FALSE(main().URL2->isChecked());
    EXPECT_TRUE(main().N6->isChecked());
    EXPECT_FALSE(action("N41")->isChecked());
    EXPECT_EQ(main().notebook->currentIndex(), 0);
    EXPECT_TRUE(main().core().handler.ListMode);
    EXPECT_EQ(main().LV1Model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("协议"));
    EXPECT_EQ(main().LV1Model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("长度"));
    EXPECT_EQ(main().bsSkinStatusPanel3->text(), QStringLiteral("当前工作模式[列举数据包]"));
    EXPECT_EQ(column(main().LV1Model, 2).size(), 4);

    main().URL2->trigger();
    EXPECT_FALSE(main().core().handler.ListMode);
    EXPECT_EQ(main().LV1Model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("文件类型"));
    EXPECT_EQ(main().LV1Model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("备注"));
    EXPECT_EQ(main().bsSkinStatusPanel3->text(), QStringLiteral("当前工作模式[嗅探URL]"));
    EXPECT_EQ(column(main().LV1Model, 2).size(), 4);
}

TEST_F(CaptureWindowTest, AMultiLinePayloadShowsOnOneLineAndKeepsItsText) {
    start("lo");
    main().N34Click();
    main().resize(725, 501);
    CaptureStore& store = main().core().store;
    std::string request = "GET /a HTTP/1.1\r\nHost: h\r\n";
    for (int line = 0; line < 7; ++line) {
        request += "X-Line-" + std::to_string(line) + ": v\r\n";
    }
    CaptureRow tall = addressRow("TCP", request.c_str());
    store.append(CaptureList::All, tall);
    store.append(CaptureList::All, addressRow("UDP", "one line"));
    main().LV1Model->flush();
    QCoreApplication::processEvents();

    const QModelIndex first = main().LV1Model->index(0, 2);
    const int rowHeight = main().LV1->visualRect(first).height();
    EXPECT_EQ(rowHeight, main().LV1->visualRect(main().LV1Model->index(1, 2)).height());
    EXPECT_LT(rowHeight, 2 * QFontMetrics(main().LV1->font()).lineSpacing());
    // Shown with marks in place of the line breaks; the row's text keeps them.
    EXPECT_EQ(first.data().toString(), QString::fromStdString(request));
    main().LV1->selectionModel()->select(first,
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(main().LVSLT().has_value());
    EXPECT_EQ(main().LVSLT()->address, request);
    EXPECT_EQ(ListCellDelegate::oneLine(QStringLiteral("a\r\nb\nc\rd")),
              QStringLiteral("a\u00b6b\u00b6c\u00b6d"));
}

TEST_F(CaptureWindowTest, ListsDrawGridLinesBetweenCells) {
    start("lo");
    main().resize(725, 501);
    main().core().store.append(CaptureList::All, addressRow("视频文件", "http://h/a.flv"));
    main().LV1Model->flush();
    QCoreApplication::processEvents();
    const QImage picture = main().LV1->viewport()->grab().toImage();
    const QRect cell = main().LV1->visualRect(main().LV1Model->index(0, 1));
    const QColor grid = main().LV1->palette().color(QPalette::Midlight);
    // The bottom edge of the cell, away from its text, and its right edge.
    auto isGrid = [&](QPoint at) {
        const QColor seen = picture.pixelColor(at);
        return std::abs(seen.red() - grid.red()) <= 4 &&
               std::abs(seen.green() - grid.green()) <= 4 &&
               std::abs(seen.blue() - grid.blue()) <= 4;
    };
    EXPECT_TRUE(isGrid({cell.left() + 2, cell.bottom()}));
    EXPECT_TRUE(isGrid({cell.right(), cell.top() + 2}));
    EXPECT_FALSE(isGrid({cell.left() + 2, cell.bottom() + 8}));  // an empty part of the list
}

TEST_F(CaptureWindowTest, FilterDialogChecksAndAppliesItsEntries) {
    start("lo");
    CaptureStore& store = main().core().store;
    store.append(CaptureList::All, addressRow("音频文件", "http://Media.example:8080/a.mp3"));
    store.append(CaptureList::All, addressRow("音频文件", "http://media.example:8080/b.mp3"));
    store.append(CaptureList::All, addressRow("未定义", "short"));
    // A quoted item carries its host past a "/": these two begin alike but name two hosts.
    store.append(CaptureList::All, addressRow("未定义", "http://\"a/b\"/1.mp3"));
    store.append(CaptureList::All, addressRow("未定义", "http://\"a/c\"/1.mp3"));

    action("N39")->trigger();
    FilterDialog* dialog = main().filterDialog();
    ASSERT_NE(dialog, nullptr);
    // A dialog border that neither resizes nor offers a close button.
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(dialog->minimumSize(), QSize(448, 183));
    EXPECT_EQ(dialog->maximumSize(), QSize(448, 183));
    action("N39")->trigger();
    EXPECT_EQ(main().filterDialog(), dialog);
    EXPECT_EQ(main().findChildren<FilterDialog*>().size(), 1);
    ASSERT_EQ(dialog->CBB3->count(), 3);
    EXPECT_EQ(dialog->CBB3->itemText(0), QStringLiteral("Media.example:8080"));
    EXPECT_EQ(dialog->CBB3->itemText(1), QStringLiteral("a/b"));
    EXPECT_EQ(dialog->CBB3->itemText(2), QStringLiteral("a/c"));
    EXPECT_EQ(dialog->edt3->text(), QStringLiteral("20"));
    EXPECT_EQ(dialog->cbb1->currentIndex(), 0);
    EXPECT_EQ(dialog->cbb2->currentIndex(), 0);

    // A wrong length changes nothing and keeps the dialog open.
    dialog->CBB3->setEditText(QStringLiteral("http://127.0.0.1:8080/path"));
    dialog->edt3->setText(QStringLiteral("12a"));
    dialog->btn1Click();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, QStringLiteral("数据包长度设置有误，请检查！"));
    EXPECT_EQ(main().core().handler.filter(), PacketFilter{});
    EXPECT_TRUE(dialog->isVisible());

    dialog->edt3->setText(QStringLiteral("0020"));
    dialog->edt2->setText(QStringLiteral("  GET  "));
    dialog->cbb1->setCurrentIndex(2);
    dialog->cbb2->setCurrentIndex(2);
    QPointer<FilterDialog> watched = dialog;
    dialog->btn1Click();
    QTRY_VERIFY(watched.isNull());  // applied and closed
    PacketFilter expected{17, 2, "127.0.0.1", "GET", 20, "127.0.0.1"};
    EXPECT_EQ(main().core().handler.filter(), expected);

    // Reopened after a stop: the site is kept, everything else is neutral again.
    main().Stop();
    action("N39")->trigger();
    dialog = main().filterDialog();
    EXPECT_EQ(dialog->CBB3->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog->edt2->text(), QString());
    EXPECT_EQ(dialog->edt3->text(), QStringLiteral("20"));
    EXPECT_EQ(dialog->cbb1->currentIndex(), 0);
    EXPECT_EQ(dialog->cbb2->currentIndex(), 0);

    // A site that does not resolve is not applied; the dialog says so and stays.
    dialog->CBB3->setEditText(QStringLiteral("bad..name"));
    dialog->btn1Click();
    QTRY_COMPARE(dialogs_.messages.size(), 2u);
    EXPECT_TRUE(dialogs_.messages[1].text.contains(QStringLiteral("bad..name")));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(main().core().handler.filter().host, "127.0.0.1");

    // An empty site clears both site fields.
    dialog->CBB3->setEditText(QString());
    dialog->edt3->setText(QString());
    dialog->btn1Click();
    EXPECT_EQ(main().core().handler.filter(), PacketFilter{});
}

}  // namespace

TEST_F(CaptureWindowTest, FilterDialogOffersAndAppliesIPv6Sites) {
    start("lo");
    CaptureStore& store = main().core().store;
    store.append(CaptureList::All, addressRow("音频文件", "http://[fd00::2]:8080/a.mp3"));
    store.append(CaptureList::All, addressRow("音频文件", "http://[FD00::2]:8080/b.mp3"));
    store.append(CaptureList::All, addressRow("未定义", "http://[fe80::1]/c"));
    action("N39")->trigger();
    ASSERT_NE(main().filterDialog(), nullptr);
    const QComboBox* sites = main().filterDialog()->CBB3;
    ASSERT_EQ(sites->count(), 2);
    EXPECT_EQ(sites->itemText(0), QStringLiteral("[fd00::2]:8080"));
    EXPECT_EQ(sites->itemText(1), QStringLiteral("[fe80::1]"));
    main().filterDialog()->close();
    QTRY_COMPARE(main().filterDialog(), nullptr);

    // The address is kept in the form the frames' endpoints are written in, for the filter
    // finds an endpoint's address within it.
    struct Case {
        const char* name;
        const char* site;
        const char* host;  // FilterHost
        const char* ip;    // FilterIP
    };
    const Case cases[] = {
        {"an offered site", "[fd00::2]:8080", "fd00::2", "fd00::2"},
        {"an address with scheme, port and path", "http://[fd00::2]:8080/a.mp3", "fd00::2",
         "fd00::2"},
        {"the long form in capitals", "[FD00:0:0:0:0:0:0:2]", "FD00:0:0:0:0:0:0:2", "fd00::2"},
        {"a bare address", " fd00::0002 ", "fd00::0002", "fd00::2"},
        {"a bare address with a path", "fd00::2/a.mp3", "fd00::2", "fd00::2"},
        {"a link-local address with its zone", "fe80::1%lo", "fe80::1%lo", "fe80::1"},
        {"an IPv4 address with scheme, port and path", "http://127.0.0.1:8080/p", "127.0.0.1",
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        action("N39")->trigger();
        QPointer<FilterDialog> dialog = main().filterDialog();
        ASSERT_FALSE(dialog.isNull());
        dialog->CBB3->setEditText(QString::fromUtf8(c.site));
        dialog->btn1Click();
        QTRY_VERIFY(dialog.isNull());  // applied and closed
        EXPECT_EQ(main().core().handler.filter().host, c.host);
        EXPECT_EQ(main().core().handler.filter().ip, c.ip);
    }
    EXPECT_TRUE(dialogs_.messages.empty());
}

// The browser is started writing its TLS secrets to the key log file, made for this user
// alone; a named file is taken as it is, a default one goes in the private runtime folder.
TEST_F(CaptureWindowTest, TheBrowserIsStartedWritingTheKeyLog) {
    struct Case {
        const char* name;
        QString setting;  // the file the settings name, "" for the default one
        QString expected;
    };
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("下载")));
    const QString named = folder_.filePath(QStringLiteral("下载/keys.log"));
    const Case cases[] = {
        {"default", {}, folder_.filePath(QStringLiteral("tolvane-sslkeys.log"))},
        {"named", named, named},
    };
    // A named file that another program made first, readable by everyone, is made private.
    QFile made(named);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    ASSERT_TRUE(made.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString setting =
            c.setting.isEmpty() ? QString() : QStringLiteral("sslKeyLogFile=") + c.setting;
        writeSettings((QStringLiteral("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\n") + setting)
                          .toUtf8()
                          .constData());
        ASSERT_TRUE(startTolvane());
        shell_.started.clear();
        shell_.environments.clear();
        action("N60")->trigger();
        ASSERT_EQ(shell_.started.size(), 1u);
        EXPECT_EQ(shell_.started[0], QStringLiteral("xdg-open"));
        EXPECT_EQ(shell_.environments[0],
                  QStringList{QStringLiteral("SSLKEYLOGFILE=") + c.expected});
        ASSERT_TRUE(QFileInfo::exists(c.expected));
        EXPECT_EQ(QFileInfo(c.expected).permissions() &
                      ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                  QFile::Permissions());
        app_.reset();
    }
}

// The status bar says how many encrypted connections were seen and how many had no key, so a
// user whose list stays empty learns why.
TEST_F(CaptureWindowTest, TheStatusBarCountsEncryptedConnectionsWithoutKey) {
    start("lo");
    EXPECT_EQ(main().encryptedPanel->text(), QString());
    main().core().streams.stats.encryptedConnections = 3;
    main().core().streams.stats.connectionsWithoutKey = 2;
    QTRY_COMPARE(main().encryptedPanel->text(), QStringLiteral("加密连接：3（无密钥：2）"));
    // Connections are read in the address mode only: the packet mode shows no count.
    main().N34Click();
    QTRY_COMPARE(main().encryptedPanel->text(), QString());
    main().URL2Click();
    QTRY_COMPARE(main().encryptedPanel->text(), QStringLiteral("加密连接：3（无密钥：2）"));
    // A new capture run counts anew, as its list starts empty.
    main().btn3->click();
    if (!main().btn3->isEnabled()) {
        QTRY_COMPARE(main().encryptedPanel->text(), QString());
    }
}
