// The hand-off to download programs on a real X display: stand-ins for NetTransport and
// FlashGet started from the folders the registry gives, their windows found and sent their
// keys; Kestrum started from the program folder, its new-task dialog holding the request.
#include "AppFixture.h"

#include "common/GbkCodec.h"
#include "common/gui/SystemShell.h"
#include "tolvane/app/CaptureListModel.h"
#include "tolvane/app/MainWindow.h"
#include "tolvane/app/SettingsWindow.h"
#include "tolvane/harvest/DesktopWindows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include "tolvane/app/CaptureListView.h"
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <optional>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

class DownloaderHandoffTest : public AppFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(runtimeFolder_.isValid());
        // Kestrum, started by Tolvane, finds its socket's place by the same rule.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder_.path()));
        runtime_ = userruntime::Bases::ofSession();
        shell = &systemShell_;
        writeSettings("[system]\nautoRun=0\nvendorHost=127.0.0.1:9\nAdaptorName=lo\n");
        ASSERT_TRUE(startTolvane());
        dialogs_.messages.clear();
    }
    void TearDown() override {
        endProgramsStartedFrom(folder_.path());
        AppFixture::TearDown();
    }

    // Every program the test had started from its folder, found by its executable, so that
    // one whose window never showed ends too.
    static void endProgramsStartedFrom(const QString& folder) {
        const QString prefix = QDir(folder).canonicalPath() + QLatin1Char('/');
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const pid_t pid = entry.toInt(&isPid);
            const QString executable =
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
            if (isPid && executable.startsWith(prefix)) {
                ::kill(pid, SIGTERM);
            }
        }
    }

    void selectRowWith(const std::string& address, const std::string& packet = "GET") {
        CaptureRow row;
        row.caption = gbk::fromUtf8("音频文件");
        row.direction = gbk::fromUtf8("本机→→网络");
        row.address = makeSharedText(address);
        row.data = std::make_shared<const LvData>(LvData{"127.0.0.1:80", makeSharedText(packet)});
        main().core().store.append(CaptureList::All, std::move(row));
        main().LV1Model->flush();
        QItemSelectionModel* selection = main().LV1->selectionModel();
        selection->select(main().LV1Model->index(main().LV1Model->rowCount() - 1, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // A stand-in manager under that name; gives its log's path.
    QString placeStandin(const QString& relativePath) {
        const QString path = folder_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(DOWNLOADER_STANDIN), path));
        return path + QStringLiteral(".log");
    }
    QStringList logOf(const QString& log) {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    static int count(const QStringList& lines, const QString& prefix) {
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }

    QTemporaryDir runtimeFolder_;
    SystemShell systemShell_;
};

TEST_F(DownloaderHandoffTest, NetTransportIsStartedFromTheChosenFolderAndGetsInsert) {
    const QString log = placeStandin(QStringLiteral("影音/NetTransport.exe"));
    // The settings page's "..." records the folder in the registry store.
    dialogs_.files = {folder_.filePath(QStringLiteral("影音/NetTransport.exe"))};
    settingsWindow().bsSkinButton1->click();

    selectRowWith(gbk::fromUtf8("http://media.example/歌.mp3"));
    action("N24")->trigger();
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://media.example/歌.mp3"));
    EXPECT_TRUE(main().tmr6.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(count(logOf(log), QStringLiteral("key Insert")) == 1, kWaitMs);
    // The stand-in reads the clipboard from this process, which answers while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(
        logOf(log).contains(QStringLiteral("clipboard http://media.example/歌.mp3")), kWaitMs);
    EXPECT_FALSE(main().tmr6.isActive());

    // While its window is there, the popup entry only puts the address on the clipboard.
    selectRowWith("http://media.example/b.mp3");
    action("N42")->trigger();
    EXPECT_FALSE(main().tmr6.isActive());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://media.example/b.mp3"));
    EXPECT_EQ(count(logOf(log), QStringLiteral("started")), 1);
}

TEST_F(DownloaderHandoffTest, FlashGetInstalledUnderWineIsStartedEachTimeAndGetsF4) {
    const QString log = placeStandin(QStringLiteral("fg/FlashGet.EXE"));
    // A Wine prefix whose drive Z: is the root, as Wine makes it.
    QDir().mkpath(folder_.filePath(QStringLiteral("wine/dosdevices")));
    QFile::link(QStringLiteral("/"), folder_.filePath(QStringLiteral("wine/dosdevices/z:")));
    QString windowsFolder = QStringLiteral("Z:") + folder_.filePath(QStringLiteral("fg"));
    windowsFolder.replace('/', QStringLiteral("\\\\"));
    QFile reg(folder_.filePath(QStringLiteral("wine/user.reg")));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(
        "WINE REGISTRY Version 2\n\n"
        "[Software\\\\Microsoft\\\\Internet Explorer\\\\MenuExt\\\\\\x4f7f\\x7528\\x7f51"
        "\\x9645\\x5feb\\x8f66\\x4e0b\\x8f7d] 1700000000\n@=\"" +
        windowsFolder.toUtf8() + "\\\\flashget.exe\"\n");
    reg.close();

    selectRowWith("http://media.example/c.flv");
    action("N25")->trigger();
    EXPECT_TRUE(main().tmr7.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(count(logOf(log), QStringLiteral("key F4")) == 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        logOf(log).contains(QStringLiteral("clipboard http://media.example/c.flv")), kWaitMs);
    EXPECT_FALSE(main().tmr7.isActive());

    // Started again although it runs.
    action("N43")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(count(logOf(log), QStringLiteral("started")) == 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!main().tmr7.isActive(), kWaitMs);
}

// Keys pressed together, through XTest, to the focused window.
void press(std::initializer_list<KeySym> keys) {
    Display* display = XOpenDisplay(nullptr);
    for (KeySym key : keys) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

void pressControl(KeySym letter) {
    press({XK_Control_L, letter});
}

// A window of Tolvane's own that notes the keys it is given.
class KeyRecorder : public QWidget {
  public:
    QList<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// A manager's window that is gone by the time it is pressed: Tolvane goes on, answering
// while the key waits for the focus, and the key does not land in the window the user has
// the focus in.
TEST_F(DownloaderHandoffTest, AWindowGoneBeforeItsKeyTakesNoKey) {
    KeyRecorder typing;
    typing.show();
    typing.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(typing.isActiveWindow(), kWaitMs);
    Display* display = XOpenDisplay(nullptr);
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    XCloseDisplay(display);

    // Xlib's own error handler, which ends the program, as on a platform other than X11
    // (Qt's X11 platform puts in one that ignores errors).
    const XErrorHandler platforms = XSetErrorHandler(nullptr);
    DesktopWindows windows;
    std::optional<bool> pressed;
    windows.showAndPress(gone, DesktopWindows::Key::Insert, [&](bool p) { pressed = p; });
    // The wait for the focus goes on in the event loop, which answers meanwhile.
    EXPECT_FALSE(pressed.has_value());
    bool answeredWhileWaiting = false;
    QTimer::singleShot(0, [&] { answeredWhileWaiting = !pressed.has_value(); });
    QTRY_VERIFY_WITH_TIMEOUT(pressed.has_value(), kWaitMs);
    XSetErrorHandler(platforms);
    EXPECT_FALSE(*pressed);
    EXPECT_TRUE(answeredWhileWaiting);
    // A key of the test's own comes after any the hand-off sent.
    press({XK_F9});
    QTRY_VERIFY_WITH_TIMEOUT(typing.keys.contains(Qt::Key_F9), kWaitMs);
    EXPECT_FALSE(typing.keys.contains(Qt::Key_Insert));
}

// Windows are found by their titles in each encoding a program may give them, topmost first,
// whether a window manager lists the windows (from the bottom up, or in mapping order) or the
// root's children are all there is.
TEST_F(DownloaderHandoffTest, WindowsAreFoundByTitleInEveryFormOfTheDesktop) {
    Display* display = XOpenDisplay(nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    auto makeWindow = [&] {
        const Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, window);
        return window;
    };
    const Window first = makeWindow();  // bottom
    const Window second = makeWindow();
    const Window third = makeWindow();  // top
    const QByteArray utf8Title = QStringLiteral("影音传送带 窗口").toUtf8();
    XChangeProperty(display, first, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title.constData()),
                    static_cast<int>(utf8Title.size()));
    XStoreName(display, second, "Walk FlashGet Latin");
    XTextProperty compound{};
    char chinese[] = "网络传送带 复合";
    char* list[] = {chinese};
    ASSERT_EQ(Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &compound),
              Success);
    XSetWMName(display, third, &compound);
    XFree(compound.value);
    const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    const Atom plain = XInternAtom(display, "_NET_CLIENT_LIST", False);
    XSync(display, False);

    struct Case {
        const char* name;
        Atom listProperty;           // None: no window manager
        std::vector<Window> listed;  // the property's order
        Window topmostWalk;          // the first of the three found by a shared part
    };
    const Case cases[] = {
        {"no window manager", None, {}, third},
        {"stacking list", stacking, {first, second, third}, third},
        {"client list only", plain, {third, second, first}, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listProperty != None) {
            XChangeProperty(display, root, c.listProperty, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.listed.data()),
                            static_cast<int>(c.listed.size()));
        }
        XSync(display, False);
        DesktopWindows windows;
        EXPECT_EQ(windows.findTitled(QStringLiteral("影音传送带 窗口")), first);
        EXPECT_EQ(windows.findTitled(QStringLiteral("Walk FlashGet Latin")), second);
        EXPECT_EQ(windows.findTitled(QStringLiteral("网络传送带 复合")), third);
        EXPECT_EQ(windows.findContaining(QStringLiteral("FlashGet")), second);
        EXPECT_EQ(windows.findTitled(QStringLiteral("影音传送带")), std::nullopt);
        EXPECT_EQ(windows.findContaining(QStringLiteral(" ")), c.topmostWalk);
        if (c.listProperty != None) {
            XDeleteProperty(display, root, c.listProperty);
        }
    }
    for (Window window : {first, second, third}) {
        XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
}

TEST_F(DownloaderHandoffTest, KestrumIsStartedFromTheProgramFolderAndItsDialogHoldsTheRequest) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_EXECUTABLE),
                            folder_.filePath(QStringLiteral("kestrum"))));
    const std::string request =
        gbk::fromUtf8("GET /音乐/歌.mp3 HTTP/1.1\r\nHost: media.example\r\n") + "x\xA5\xFE" +
        "y\r\n\r\n";
    selectRowWith(gbk::fromUtf8("http://media.example/音乐/歌.mp3"), request);
    action("N49")->trigger();
    EXPECT_TRUE(dialogs_.messages.empty());

    DesktopWindows windows;
    QTRY_VERIFY_WITH_TIMEOUT(windows.findTitled(QStringLiteral("Kestrum")).has_value(), kWaitMs);
    std::optional<DesktopWindows::Window> dialog;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = windows.findTitled(QStringLiteral("新建任务"))), kWaitMs);

    // The dialog's request field, read back through the clipboard: focus, select all, copy.
    windows.showAndPress(*dialog, DesktopWindows::Key::Insert);
    const QString expected =
        gbk::decode(request).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            pressControl(XK_a);
            pressControl(XK_c);
            QTest::qWait(200);
            return QGuiApplication::clipboard()->text() != gbk::decode(request);
        }(),
        kWaitMs);
    QString shown = QGuiApplication::clipboard()->text();
    EXPECT_EQ(gbk::encode(shown.replace(QStringLiteral("\n"), QStringLiteral("\r\n"))), request);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(DownloaderHandoffTest, KestrumThatNeverAnswersGivesTheErrorBox) {
    selectRowWith("http://media.example/a.mp3", "GET /a.mp3 HTTP/1.1\r\n\r\n");
    action("N3")->trigger();  // no kestrum in the program folder
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              QStringLiteral("未找到Kestrum窗口！软件未安装或者未正常运行，请检查！"));
    // The request stays on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("GET /a.mp3 HTTP/1.1\r\n\r\n"));
}

}  // namespace
