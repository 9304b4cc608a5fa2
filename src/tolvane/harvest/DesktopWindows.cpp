#include "DesktopWindows.h"

#include <QElapsedTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFocusWaitMs = 1000;

// Windows of other programs come and go while they are read: an error about one that has
// just gone must not end the program, which Xlib's default handler does (Qt puts in its own
// only on its X11 platform, not on Wayland, where these windows are XWayland's). Errors are
// ignored while this lives.
class IgnoredXErrors {
  public:
    explicit IgnoredXErrors(Display* display) : display_(display) {
        XSync(display_, False);
        previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoredXErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

  private:
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

// A window property as bytes, with its type and item size; empty when absent.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
};

Property readProperty(Display* display, Window window, Atom name) {
    Property property;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr) {
        const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        property.bytes.assign(data, data + items * unit);
        property.type = type;
        property.format = format;
        property.items = items;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return property;
}

// The items of a list of windows or atoms.
std::vector<unsigned long> itemList(const Property& property) {
    std::vector<unsigned long> items;
    if (property.format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(property.bytes.data());
        items.assign(ids, ids + property.items);
    }
    return items;
}

QString title(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        const Property property = readProperty(display, window, XInternAtom(display, name, False));
        if (property.bytes.empty()) {
            continue;
        }
        const auto* text = reinterpret_cast<const char*>(property.bytes.data());
        const auto size = static_cast<qsizetype>(property.bytes.size());
        if (property.type == utf8) {
            return QString::fromUtf8(text, size);
        }
        if (property.type == XA_STRING) {
            return QString::fromLatin1(text, size);
        }
        XTextProperty textProperty{const_cast<unsigned char*>(property.bytes.data()), property.type,
                                   property.format, property.items};
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &textProperty, &list, &count) >= Success &&
            count > 0) {
            QString decoded = QString::fromUtf8(list[0]);
            XFreeStringList(list);
            return decoded;
        }
    }
    return {};
}

// The desktop's top-level windows, topmost first.
std::vector<Window> topLevelWindows(Display* display) {
    const Window root = DefaultRootWindow(display);
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
        std::vector<Window> windows =
            itemList(readProperty(display, root, XInternAtom(display, name, False)));
        if (!windows.empty()) {
            // The stacking list runs from the bottom up; the plain list in mapping order.
            return {windows.rbegin(), windows.rend()};
        }
    }
    // No window manager: the root's mapped children, bottom up in stacking order.
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0) {
        for (unsigned int i = count; i-- > 0;) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && !attributes.override_redirect) {
                windows.push_back(children[i]);
            }
        }
        XFree(children);
    }
    return windows;
}

bool supportsActiveWindow(Display* display) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const std::vector<unsigned long> supported = itemList(readProperty(
        display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False)));
    return std::find(supported.begin(), supported.end(), active) != supported.end();
}

bool hasFocus(Display* display, Window window) {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    // The focus may rest on a child of the window, as Qt's and Wine's windows keep it.
    while (focused != 0 && focused != PointerRoot) {
        if (focused == window) {
            return true;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, focused, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focused = parent == root ? 0 : parent;
    }
    return false;
}

}  // namespace

DesktopWindows::DesktopWindows() : display_(XOpenDisplay(nullptr)) {}

DesktopWindows::~DesktopWindows() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

template <typename Match>
std::optional<DesktopWindows::Window> DesktopWindows::findFirst(Match&& match) const {
    if (display_ == nullptr) {
        return std::nullopt;
    }
    const IgnoredXErrors ignored(display_);
    for (Window window : topLevelWindows(display_)) {
        if (match(title(display_, window))) {
            return window;
        }
    }
    return std::nullopt;
}

std::optional<DesktopWindows::Window> DesktopWindows::findTitled(const QString& wanted) const {
    return findFirst([&](const QString& text) { return text == wanted; });
}

std::optional<DesktopWindows::Window> DesktopWindows::findContaining(const QString& part) const {
    return findFirst([&](const QString& text) { return text.contains(part); });
}

void DesktopWindows::showAndPress(Window window, Key key) const {
    if (display_ == nullptr) {
        return;
    }
    const IgnoredXErrors ignored(display_);
    XMapRaised(display_, window);
    if (supportsActiveWindow(display_)) {
        // Through the window manager, which also brings a minimised window back.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // asked for by a pager-like tool: honoured at once
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
    XSync(display_, False);
    // The key goes wherever the focus is, so it waits, a bounded while, for the focus, and
    // a window that never takes it (refused by the window manager, or gone) gets no key:
    // it would land in whatever window the user is typing into.
    QElapsedTimer waited;
    waited.start();
    while (!hasFocus(display_, window)) {
        if (waited.elapsed() >= kFocusWaitMs) {
            return;
        }
        QThread::msleep(20);
    }
    const KeyCode code = XKeysymToKeycode(display_, key == Key::Insert ? XK_Insert : XK_F4);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}
