#include "AppFixture.h"

#include "tolvane/app/MainWindow.h"

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// What the window manager shows as the caption: _NET_WM_NAME, or WM_NAME when it is absent.
QString caption(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply->atom;
        std::free(reply);
        return found;
    };
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()),
                         atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    QString text = QStringLiteral("<absent>");
    if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
        text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return text;
}

class CaptionTest : public AppFixture {};

// The caption on a real X display is the title alone: no application name after it, and
// nothing in place of an empty title.
TEST_F(CaptionTest, TheCaptionIsTheTitleAloneAlsoWhenEmpty) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case {
        const char* name;
        const char* titleLine;
        QString shown;
    };
    const Case cases[] = {
        {"a title", "title=抓取工具\n", QStringLiteral("抓取工具")},
        {"no title key", "", QStringLiteral("Tolvane(Zirbel)")},
        {"an empty title", "title=\n", QString()},
    };
    for (const Case& c : cases) {
        writeSettings((std::string("[system]\nversion=4.7\nautoRun=0\nAdaptorName=lo\n"
                                   "vendorHost=127.0.0.1:9\n") +
                       c.titleLine)
                          .c_str());
        ASSERT_TRUE(startTolvane()) << c.name;
        QTRY_COMPARE(caption(main()), c.shown);
        // A title set later, empty or not, is shown as it is too.
        main().setWindowTitle(QStringLiteral("新标题"));
        QTRY_COMPARE(caption(main()), QStringLiteral("新标题"));
        main().setWindowTitle(QString());
        QTRY_COMPARE(caption(main()), QString());
        app_.reset();
    }
}

}  // namespace
