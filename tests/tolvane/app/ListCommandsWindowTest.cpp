// The list commands, their menu entries and the packet information window, through the real
// main window with scripted dialogs.
#include "AppFixture.h"
#include "common/SettingKeys.h"

#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "common/ProfileFile.h"
#include "support/ForeignListener.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/LocalAddressFacing.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/PacketInfoWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>
#include "tolvane/app/CaptureListView.h"

#include <deque>

#include <sys/stat.h>

namespace {

class ListCommandsWindowTest : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
        ASSERT_TRUE(startTolvane());
        dialogs_.messages.clear();
        dialogs_.prompts.clear();
    }

    RowId addRow(const char* type, const std::string& address, const std::string& packet = "GET",
                 const char* endpoint = "10.0.0.1:80") {
        CaptureRow row;
        row.caption = gbk::fromUtf8(type);
        row.direction = gbk::fromUtf8("本机→→网络");
        row.address = makeSharedText(address);
        row.data = std::make_shared<const LvData>(LvData{endpoint, makeSharedText(packet)});
        const RowId id = main().core().store.append(CaptureList::All, std::move(row));
        main().LV1Model->flush();
        return id;
    }
    void select(QAbstractItemView* list, const std::vector<int>& rows) {
        list->selectionModel()->clearSelection();
        for (int row : rows) {
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
};

TEST_F(ListCommandsWindowTest, DeleteTakesOneRowPerCommandAndLeavesTheOtherList) {
    for (int i = 1; i <= 8; ++i) {
        addRow("图片文件", "http://h/" + std::to_string(i) + ".jpg");
    }
    action("N45")->trigger();  // the view keeps its own rows of the same records
    action("N6")->trigger();
    select(main().LV1, {1, 4, 6});
    action("N23")->trigger();
    EXPECT_EQ(column(main().LV1Model, 2).size(), 7);
    EXPECT_FALSE(column(main().LV1Model, 2).contains(QStringLiteral("http://h/2.jpg")));
    action("N23")->trigger();
    action("N23")->trigger();
    EXPECT_EQ(column(main().LV1Model, 2),
              QStringList({"http://h/1.jpg", "http://h/3.jpg", "http://h/4.jpg", "http://h/6.jpg",
                           "http://h/8.jpg"}));
    EXPECT_EQ(column(main().lv2Model, 1).size(), 8);

    // In the view, its row goes; the whole list keeps the row of the same record.
    action("N45")->trigger();
    select(main().lv2, {1});
    action("N23")->trigger();
    EXPECT_FALSE(column(main().lv2Model, 1).contains(QStringLiteral("http://h/2.jpg")));
    EXPECT_EQ(column(main().LV1Model, 2).size(), 5);
}

TEST_F(ListCommandsWindowTest, MainEntryAndPopupTwinRunTheSameCommand) {
    struct Twin {
        const char* menu;
        const char* popup;
    };
    addRow("图片文件", "http://h/a.jpg", "GET /a.jpg");
    for (const Twin& twin : {Twin{"N20", "N37"}, Twin{"N21", "N38"}}) {
        for (const char* name : {twin.menu, twin.popup}) {
            QGuiApplication::clipboard()->clear();
            select(main().LV1, {0});
            action(name)->trigger();
            EXPECT_FALSE(clipboardText().isEmpty()) << name;
        }
    }
    action("N50")->trigger();
    EXPECT_TRUE(column(main().LV1Model, 2).isEmpty());
}

TEST_F(ListCommandsWindowTest, CopyAddressAndCopyPacket) {
    const std::string packet = gbk::fromUtf8("GET /歌.mp3 HTTP/1.1\r\n") + "\xA5\xFE" + "x";
    addRow("音频文件", gbk::fromUtf8("http://h/歌.mp3"), packet);
    action("N20")->trigger();  // nothing selected: nothing happens
    EXPECT_NE(clipboardText(), QStringLiteral("http://h/歌.mp3"));

    select(main().LV1, {0});
    action("N20")->trigger();
    EXPECT_EQ(clipboardText(), QStringLiteral("http://h/歌.mp3"));

    action("N21")->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(gbk::encode(data->text()), packet);
    const QByteArray raw = data->data(QStringLiteral("application/x-tolvane-request"));
    EXPECT_EQ(raw.toStdString(), gbk::fromUtf8("GET /歌.mp3 HTTP/1.1\r\n") + std::string("\0x", 2));

    // A view's row copies the packet of the record it shares with the whole list.
    action("N41")->trigger();
    select(main().lv2, {0});
    QGuiApplication::clipboard()->clear();
    action("N38")->trigger();
    EXPECT_EQ(gbk::encode(clipboardText()), packet);
}

TEST_F(ListCommandsWindowTest, AddNoteAsksAndCancelEmptiesTheNote) {
    addRow("图片文件", "http://h/a.jpg");
    select(main().LV1, {0});
    dialogs_.inputs = {QStringLiteral("保存这个")};
    action("N4")->trigger();
    ASSERT_EQ(dialogs_.prompts,
              std::vector<QString>{QStringLiteral("一般只有需要保存的列表才编辑！")});
    EXPECT_EQ(column(main().LV1Model, 3), QStringList({QStringLiteral("保存这个")}));

    dialogs_.inputs = {std::nullopt};
    action("N4")->trigger();
    EXPECT_EQ(column(main().LV1Model, 3), QStringList({QString()}));

    // In a category view the command does nothing, not even ask.
    action("N45")->trigger();
    select(main().lv2, {0});
    dialogs_.prompts.clear();
    action("N4")->trigger();
    EXPECT_TRUE(dialogs_.prompts.empty());
}

TEST_F(ListCommandsWindowTest, DecodeAddressChangesOnlyThatRowsText) {
    addRow("音频文件", "http://media.example/%C7%E9%B8%E8.mp3");
    addRow("音频文件", "http://h/\xE6\xAD\x8C.mp3");
    action("N41")->trigger();
    action("N6")->trigger();
    select(main().LV1, {0});
    action("N40")->trigger();
    select(main().LV1, {1});
    action("N40")->trigger();
    EXPECT_EQ(column(main().LV1Model, 2),
              QStringList({QStringLiteral("http://media.example/情歌.mp3"),
                           QStringLiteral("http://h/歌.mp3")}));
    // The view's rows and the records keep the captured text.
    EXPECT_EQ(column(main().lv2Model, 1)[0],
              QStringLiteral("http://media.example/%C7%E9%B8%E8.mp3"));
    select(main().LV1, {0});
    EXPECT_EQ(main().LVSLT()->data->PacketText->substr(0, 3), "GET");
    // The duplicate check finds the row under its new text.
    EXPECT_TRUE(main().core().store.firstWithAddress(
        CaptureList::All, gbk::fromUtf8("http://media.example/情歌.mp3")));
}

TEST_F(ListCommandsWindowTest, ClearListEmptiesBothLists) {
    addRow("图片文件", "http://h/a.jpg");
    action("N45")->trigger();
    action("N9")->trigger();
    EXPECT_TRUE(column(main().LV1Model, 2).isEmpty());
    EXPECT_TRUE(column(main().lv2Model, 1).isEmpty());
    EXPECT_TRUE(dialogs_.messages.empty());
}

// Save list: every answer to the two questions, on a new and on an existing file.
struct SaveCase {
    const char* name;
    bool exists;
    std::vector<Dialogs::Answer> answers;
    std::vector<int> selected;
    std::string expected;
    bool saved;  // "保存完毕" shown
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) {
    return out << c.name;
}

class SaveListTest : public ListCommandsWindowTest,
                     public ::testing::WithParamInterface<SaveCase> {};

using A = Dialogs::Answer;
const std::string kOld = "old\r\n";
const std::string kAll = "http://h/a.mp3\r\n\xB8\xE8.mp3\r\nhttp://h/c.mp3\r\n";
const std::string kFirstAndLast = "http://h/a.mp3\r\nhttp://h/c.mp3\r\n";

TEST_P(SaveListTest, WritesWhatTheAnswersSay) {
    const SaveCase& c = GetParam();
    addRow("音频文件", "http://h/a.mp3");
    addRow("音频文件", "\xB8\xE8.mp3");
    addRow("音频文件", "http://h/c.mp3");
    const QString path = folder_.filePath(QStringLiteral("列表.txt"));
    if (c.exists) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(kOld));
    }
    select(main().LV1, c.selected);
    dialogs_.files = {path};
    dialogs_.answers = {c.answers.begin(), c.answers.end()};
    action("N17")->trigger();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), c.expected);
    ASSERT_FALSE(dialogs_.messages.empty());
    EXPECT_EQ(dialogs_.messages.back().text == QStringLiteral("保存完毕"), c.saved);
    EXPECT_TRUE(dialogs_.errors.empty());
    EXPECT_EQ(dialogs_.prompts, std::vector<QString>{QStringLiteral("Save file")});
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, SaveListTest,
    ::testing::Values(
        SaveCase{"NewFileAll", false, {A::Yes}, {}, kAll, true},
        SaveCase{"NewFileSelected", false, {A::No}, {0, 2}, kFirstAndLast, true},
        SaveCase{"NewFileNoneSelected", false, {A::No}, {}, "", true},
        SaveCase{"RewriteAll", true, {A::Yes, A::Yes}, {1}, kAll, true},
        SaveCase{"RewriteSelected", true, {A::Yes, A::No}, {2, 0}, kFirstAndLast, true},
        SaveCase{"RewriteNoneSelected", true, {A::Yes, A::No}, {}, "", true},
        SaveCase{"AppendAll", true, {A::No, A::Yes}, {}, kOld + kAll, true},
        SaveCase{"AppendSelected", true, {A::No, A::No}, {0, 2}, kOld + kFirstAndLast, true},
        SaveCase{"AppendNoneSelected", true, {A::No, A::No}, {}, kOld, true},
        SaveCase{"CancelLeavesTheFile", true, {A::Cancel}, {0}, kOld, false}),
    [](const auto& row) { return row.param.name; });

TEST_F(ListCommandsWindowTest, SaveListAsksInTheSystemsWords) {
    addRow("音频文件", "http://h/a.mp3");
    const QString path = folder_.filePath(QStringLiteral("List.txt"));
    QFile(path).open(QIODevice::WriteOnly);
    dialogs_.files = {path};
    dialogs_.answers = {A::Yes, A::Yes};
    action("N17")->trigger();
    ASSERT_EQ(dialogs_.messages.size(), 3u);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("文件已经存在，是否覆盖文件？\r\n按\"是\" ------ 覆盖文件\r\n"
                             "按\"否\" ------ 追加到文件中"));
    EXPECT_EQ(dialogs_.messages[0].buttons, Dialogs::Buttons::YesNoCancel);
    EXPECT_EQ(dialogs_.messages[1].text,
              QStringLiteral("选择文件保存方式：\r\n按\"是\" ------ 保存所有地址\r\n"
                             "按\"否\" ------ 只保存选中的地址"));
    EXPECT_EQ(dialogs_.messages[1].buttons, Dialogs::Buttons::YesNo);

    // Cancelling the file dialog asks nothing more.
    dialogs_.messages.clear();
    dialogs_.files = {std::nullopt};
    action("N17")->trigger();
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(ListCommandsWindowTest, SaveListInThePacketModeWritesThePayloadUnchanged) {
    main().N34Click();
    CaptureRow row;
    row.caption = "TCP";
    row.address = makeSharedText("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    row.data = std::make_shared<const LvData>(LvData{"10.0.0.1:80", row.address});
    main().core().store.append(CaptureList::All, row, false);
    const QString path = folder_.filePath(QStringLiteral("packets.txt"));
    dialogs_.files = {path};
    dialogs_.answers = {A::Yes};
    action("N17")->trigger();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n\r\n");
}

TEST_F(ListCommandsWindowTest, AFileThatCannotBeWrittenIsReportedBeforeTheRowsAreAsked) {
    addRow("音频文件", "http://h/a.mp3");
    const QString readOnly = folder_.filePath(QStringLiteral("readonly.txt"));
    {
        QFile file(readOnly);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(kOld));
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    struct Case {
        const char* name;
        QString path;
        std::deque<A> answers;  // to the question about the existing file
        const char* error;
    };
    const Case cases[] = {
        {"rewrite a read-only file", readOnly, {A::Yes}, "Permission denied"},
        {"append to a read-only file", readOnly, {A::No}, "Permission denied"},
        {"create in a missing folder",
         folder_.filePath(QStringLiteral("gone/List.txt")),
         {},
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.messages.clear();
        dialogs_.errors.clear();
        dialogs_.files = {c.path};
        dialogs_.answers = c.answers;
        action("N17")->trigger();
        ASSERT_EQ(dialogs_.errors.size(), 1u);
        EXPECT_TRUE(dialogs_.errors[0].contains(QStringLiteral("\"") + c.path + "\""))
            << dialogs_.errors[0].toStdString();
        EXPECT_TRUE(dialogs_.errors[0].endsWith(QString::fromUtf8(c.error)))
            << dialogs_.errors[0].toStdString();
        // Only the question about the existing file came before the report; none after it.
        EXPECT_EQ(dialogs_.messages.size(), c.answers.size());
    }
    QFile file(readOnly);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), kOld);
    // Nothing is left beside it either.
    EXPECT_EQ(QDir(folder_.path()).entryList({QStringLiteral("readonly.txt*")}, QDir::Files),
              QStringList({QStringLiteral("readonly.txt")}));
}

TEST_F(ListCommandsWindowTest, SaveListOverALinkRewritesTheFileItNames) {
    addRow("音频文件", "http://h/a.mp3");
    const QString target = folder_.filePath(QStringLiteral("kept.txt"));
    const QString link = folder_.filePath(QStringLiteral("List.txt"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(kOld));
    }
    ASSERT_TRUE(QFile::link(target, link));
    // Overwriting goes where appending goes: into the linked file, the link staying a link.
    for (A overwrite : {A::Yes, A::No}) {
        dialogs_.files = {link};
        dialogs_.answers = {overwrite, A::Yes};
        action("N17")->trigger();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "http://h/a.mp3\r\nhttp://h/a.mp3\r\n");
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(ListCommandsWindowTest, PacketWindowOpensFollowsAndCloses) {
    const std::string packet = "GET /a.jpg HTTP/1.1\r\nHost: h\r\n\r\n";
    addRow("图片文件", "/a.jpg", packet, "1.2.3.4:80");
    addRow("图片文件", "http://x/b.jpg", "AB", "5.6.7.8:8080");
    main().cbb2->addItems({QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.10")});
    main().cbb2->setCurrentIndex(1);

    action("N27")->trigger();  // nothing selected
    EXPECT_EQ(main().packetWindow(), nullptr);
    EXPECT_FALSE(action("N27")->isChecked());

    select(main().LV1, {0});
    action("N27")->trigger();
    PacketInfoWindow* window = main().packetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(action("N27")->isChecked());
    EXPECT_EQ(window->mmo1->toPlainText(),
              QStringLiteral("本地IP： 192.168.1.10\n网站IP： 1.2.3.4:80\n数据包： \n\n"
                             "GET /a.jpg HTTP/1.1\nHost: h\n\n"));
    EXPECT_EQ(window->mmo1->textCursor().selectedText(), QStringLiteral("/a.jpg"));

    window->chk1->click();
    EXPECT_TRUE(window->mmo1->toPlainText().contains(QStringLiteral(
        "00000010   47 45 54 20 2F 61 2E 6A 70 67 20 48 54 54 50 2F    GET /a.jpg HTTP/")));
    window->chk1->click();

    // A click on a row: its address to the clipboard, the hint, and the window follows.
    const QRect second = main().LV1->visualRect(main().LV1Model->index(1, 2));
    main().show();
    QTest::mouseClick(main().LV1->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(clipboardText(), QStringLiteral("http://x/b.jpg"));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("IP:  5.6.7.8:8080"));
    EXPECT_TRUE(window->mmo1->toPlainText().contains(QStringLiteral("网站IP： 5.6.7.8:8080")));
    EXPECT_FALSE(window->mmo1->textCursor().hasSelection());  // the address is not in "AB"

    // One window at a time.
    action("N27")->trigger();
    EXPECT_EQ(main().packetWindow(), window);

    window->bsSkinButton1->click();
    QTRY_COMPARE_WITH_TIMEOUT(main().packetWindow(), nullptr, 5000);
    EXPECT_FALSE(action("N27")->isChecked());

    // With the window closed a click copies and opens nothing.
    const QRect first = main().LV1->visualRect(main().LV1Model->index(0, 2));
    QTest::mouseClick(main().LV1->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(clipboardText(), QStringLiteral("/a.jpg"));
    EXPECT_EQ(main().packetWindow(), nullptr);
}

TEST_F(ListCommandsWindowTest, PacketWindowShowsAnIPv6EndWithTheLocalAddressFacingIt) {
    struct Case {
        const char* name;
        const char* endpoint;
        QString local;
    };
    const Case cases[] = {
        {"a unique-local end", "[fd00::2]:8080", QStringLiteral("fd00::1")},
        {"a link-local end", "[fe80::9]:80", QStringLiteral("fe80::1")},
        {"a global end", "[2001:db8:9::2]:443", QStringLiteral("2001:db8::5")},
        {"loopback", "[::1]:80", QStringLiteral("::1")},
        {"an IPv4 end: the selected entry", "10.0.0.9:80", QStringLiteral("10.0.0.5")},
    };
    for (const Case& c : cases) {
        addRow("音频文件", "http://h/a.mp3", "GET /a.mp3", c.endpoint);
    }
    // The machine's addresses as the local address list holds them: IPv6 first, the main
    // IPv4 address last and selected.
    main().cbb2->clear();
    main().cbb2->addItems({"::1", "fe80::1", "fd00::1", "2001:db8::5", "127.0.0.1", "10.0.0.5"});
    main().cbb2->setCurrentIndex(5);
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        select(main().LV1, {row});
        action("N27")->trigger();
        ASSERT_NE(main().packetWindow(), nullptr);
        EXPECT_TRUE(main().packetWindow()->mmo1->toPlainText().startsWith(
            QStringLiteral("本地IP： ") + c.local + QStringLiteral("\n网站IP： ") +
            QString::fromLatin1(c.endpoint) + QStringLiteral("\n")))
            << main().packetWindow()->mmo1->toPlainText().toStdString();
    }
}

// Every link has the prefix fe80::/64: a link-local end faces the captured adapter's own
// link-local address, not the one whose interface identifier happens to match more bits.
TEST(LocalAddressFacing, ALinkLocalEndFacesTheCapturedAdaptersOwnAddress) {
    // The first shares more bits with the end, but lies on another link.
    const std::vector<std::string> local = {"fe80::3089:bfff:fe75:1", "fe80::9c00:1", "fd42::1",
                                            "10.242.0.1"};
    const std::string end = "[fe80::3089:bfff:fe75:3ccb]:80";
    EXPECT_EQ(localAddressFacing(end, local, "10.242.0.1", {"fd42::1", "fe80::9c00:1"}),
              "fe80::9c00:1");
    // An adapter without a link-local address of its own: the longest shared prefix decides.
    EXPECT_EQ(localAddressFacing(end, local, "10.242.0.1", {"127.0.0.1"}),
              "fe80::3089:bfff:fe75:1");
    // The adapter's addresses are its own: loopback's, and none for an adapter that is gone.
    const std::vector<std::string> loopback = addressesOf("lo");
    EXPECT_NE(std::find(loopback.begin(), loopback.end(), "127.0.0.1"), loopback.end());
    EXPECT_TRUE(addressesOf("no-such-adapter").empty());
}

TEST_F(ListCommandsWindowTest, RightClickOnARowActsOnItBeforeThePopupOpens) {
    addRow("图片文件", "http://x/a.jpg", "AB", "1.2.3.4:80");
    addRow("图片文件", "http://x/b.jpg", "CD", "5.6.7.8:8080");
    main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    select(main().LV1, {0});
    action("N27")->trigger();
    ASSERT_NE(main().packetWindow(), nullptr);

    // Through the window system, as the user's button reaches it: the popup opens on the
    // press and takes the release.
    QWindow* window = main().windowHandle();
    const QPoint second = main().LV1->viewport()->mapTo(
        &main(), main().LV1->visualRect(main().LV1Model->index(1, 2)).center());
    QTest::mousePress(window, Qt::RightButton, {}, second);
    QTest::mouseRelease(window, Qt::RightButton, {}, second);
    QTRY_VERIFY_WITH_TIMEOUT(main().bsSkinPopupMenu1->isVisible(), 5000);
    main().bsSkinPopupMenu1->close();

    EXPECT_EQ(clipboardText(), QStringLiteral("http://x/b.jpg"));
    EXPECT_TRUE(main().packetWindow()->mmo1->toPlainText().contains(
        QStringLiteral("网站IP： 5.6.7.8:8080")));
}

TEST_F(ListCommandsWindowTest, DoubleClickHandsTheRowToTheChosenProgram) {
    struct Case {
        const char* name;
        const char* choice;  // DefaultDL
        const char* path;    // DownloadPath
        QString program;     // empty: nothing started
        QStringList arguments;
        QString message;
    };
    addRow("音频文件", "http://h/a.mp3");
    for (const Case& c : {Case{"OtherProgramWithTheAddress",
                               "3",
                               "aria2c -d \"/tmp/下 载\" %u",
                               QStringLiteral("aria2c"),
                               {QStringLiteral("-d"), QStringLiteral("/tmp/下 载"),
                                QStringLiteral("http://h/a.mp3")},
                               {}},
                          Case{"OtherProgramEmptyPath", "3", "", {}, {}, {}},
                          Case{"NetTransportNotInstalled",
                               "1",
                               "",
                               {},
                               {},
                               QStringLiteral("未在注册表中找到影音传送带安装信息！可能未安装！")},
                          Case{"UnknownChoiceIsNetTransport",
                               "7",
                               "",
                               {},
                               {},
                               QStringLiteral("未在注册表中找到影音传送带安装信息！可能未安装！")},
                          Case{"FlashGetNotInstalled",
                               "2",
                               "",
                               {},
                               {},
                               QStringLiteral("未在注册表中找到Flashget安装信息！可能未安装！")}}) {
        ProfileFile settings(settingsPath());
        settings.writeString(settingkeys::kSystem, settingkeys::kDefaultDl, c.choice);
        settings.writeString(settingkeys::kSystem, settingkeys::kDownloadPath,
                             gbk::fromUtf8(c.path));
        shell_.started.clear();
        shell_.arguments.clear();
        dialogs_.messages.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        select(main().LV1, {0});
        // A real double click: press and release, then the second press as a double click.
        const QPoint at = main().LV1->visualRect(main().LV1Model->index(0, 2)).center();
        QTest::mouseClick(main().LV1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(main().LV1->viewport(), Qt::LeftButton, {}, at);
        if (c.program.isEmpty()) {
            EXPECT_TRUE(shell_.started.empty()) << c.name;
        } else {
            ASSERT_EQ(shell_.started.size(), 1u) << c.name;
            EXPECT_EQ(shell_.started[0], c.program) << c.name;
            EXPECT_EQ(shell_.arguments[0], c.arguments) << c.name;
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs_.messages.empty()) << c.name;
        } else {
            ASSERT_EQ(dialogs_.messages.size(), 1u) << c.name;
            EXPECT_EQ(dialogs_.messages[0].text, c.message) << c.name;
        }
    }
}

// Another user's program listening on Kestrum's socket gets nothing; the user is told, and
// the request waits on the clipboard (needs root).
TEST_F(ListCommandsWindowTest, KestrumHandOffToAnotherUsersListenerIsToldAndNotSent) {
    const QString socketPath = folder_.filePath(QStringLiteral("kestrum.sock"));
    ForeignListener stranger(socketPath.toStdString());
    ASSERT_TRUE(stranger.listening());
    addRow("音频文件", "http://h/a.mp3", "GET /a.mp3 HTTP/1.1\r\n\r\n");
    select(main().LV1, {0});
    action("N49")->trigger();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("在“%1”上应答的程序属于另一个用户（uid 65534），请求没有交给它。\n"
                             "请求已放在剪贴板上，可在Kestrum中新建任务。")
                  .arg(socketPath));
    EXPECT_TRUE(shell_.started.empty());
    EXPECT_EQ(clipboardText(), QStringLiteral("GET /a.mp3 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(stranger.received(), "");
}

// Kestrum is handed an https row's request with its target in absolute form, which keeps the
// scheme that the Host line cannot tell; plain requests and pages go over as captured.
TEST_F(ListCommandsWindowTest, KestrumIsHandedAnHttpsRequestInAbsoluteForm) {
    enum class Found { StreamRequest, PlainRequest, PageBody };
    struct Case {
        const char* name;
        Found found;
        std::string address;  // of the row
        std::string packet;   // the text the row carries
        std::string handedOver;
    };
    const std::string streamRequest =
        "GET /s/a.mp3?k=1 HTTP/1.1\r\nHost: media.example:8443\r\nUser-Agent: t\r\n\r\n";
    // A page that quotes a request: its first line is no request line.
    const std::string page =
        "Try GET /b.mp3 first\r\nHost: cdn.example\r\n"
        "then https://cdn.example/b.mp3\r\n";
    const Case cases[] = {
        {"request read from an encrypted connection", Found::StreamRequest,
         "https://media.example:8443/s/a.mp3", streamRequest,
         "GET https://media.example:8443/s/a.mp3?k=1 HTTP/1.1\r\nHost: media.example:8443\r\n"
         "User-Agent: t\r\n\r\n"},
        {"plain request", Found::PlainRequest, "http://h/a.mp3",
         "GET /a.mp3 HTTP/1.1\r\nHost: h\r\n\r\n", "GET /a.mp3 HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"https address in a page", Found::PageBody, "https://cdn.example/b.mp3", page, page},
    };
    // A listener in Kestrum's place keeps every trigger line it is sent.
    QLocalServer kestrum;
    ASSERT_TRUE(kestrum.listen(handofflink::socketPlace(runtime_).path));
    QByteArray triggers;
    QObject::connect(&kestrum, &QLocalServer::newConnection, [&] {
        QLocalSocket* peer = kestrum.nextPendingConnection();
        QObject::connect(peer, &QLocalSocket::readyRead,
                         [&triggers, peer] { triggers += peer->readAll(); });
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main().core().store.clear(CaptureList::All);
        switch (c.found) {
            case Found::StreamRequest:
                main().core().extractor.streamRequest({c.address, c.packet}, "10.0.0.1:8443", true);
                break;
            case Found::PlainRequest:
                addRow("音频文件", c.address, c.packet);
                break;
            case Found::PageBody:
                main().core().extractor.streamBody(c.packet, "10.0.0.1:443", false);
                break;
        }
        main().LV1Model->flush();
        ASSERT_EQ(column(main().LV1Model, 2), QStringList{QString::fromStdString(c.address)});
        select(main().LV1, {0});
        action("N49")->trigger();
        EXPECT_TRUE(dialogs_.messages.empty());
        const QMimeData* handed = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(handed->data(QString::fromLatin1(handofflink::kRequestMimeType)).toStdString(),
                  c.handedOver);
        QTRY_COMPARE(triggers, QByteArray("quarvelintosky\n"));
        triggers.clear();
    }
}

}  // namespace
