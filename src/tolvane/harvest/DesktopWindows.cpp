#include "DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

// The atoms the searches name, interned once per connection.
struct Atoms {
    xcb_atom_t clientListStacking = XCB_ATOM_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
};

namespace {

constexpr int kFocusWaitMs = 1000;
constexpr int kFocusPollMs = 20;
constexpr uint32_t kMaxPropertyLongs = 1 << 20;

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

// A reply of xcb, freed with it; an error (a window gone meanwhile) reads as no reply.
template <typename Reply>
struct Owned {
    Reply* reply = nullptr;
    Owned(Reply* r, xcb_generic_error_t* error) : reply(r) { std::free(error); }
    ~Owned() { std::free(reply); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

Atoms internAtoms(xcb_connection_t* connection) {
    const char* const names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_NAME",
                                 "UTF8_STRING"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
        cookies[i] =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    }
    xcb_atom_t atoms[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        xcb_generic_error_t* error = nullptr;
        const Owned<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], &error), error);
        atoms[i] = reply.reply != nullptr ? reply.reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3]};
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t name) {
    return xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            kMaxPropertyLongs);
}

// A list of windows held by a property, in its order.
std::vector<xcb_window_t> windowList(xcb_connection_t* connection,
                                     xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    const Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error),
                                                error);
    if (reply.reply == nullptr || reply.reply->format != 32) {
        return {};
    }
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.reply));
    const auto count = static_cast<size_t>(xcb_get_property_value_length(reply.reply)) / 4;
    std::vector<xcb_window_t> windows(count);
    std::copy_n(ids, count, windows.begin());
    return windows;
}

// The desktop's top-level windows, topmost first: both client lists asked for at once.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection, const Atoms& atoms) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_get_property_cookie_t stacking =
        askProperty(connection, root, atoms.clientListStacking);
    const xcb_get_property_cookie_t plain = askProperty(connection, root, atoms.clientList);
    for (const xcb_get_property_cookie_t cookie : {stacking, plain}) {
        std::vector<xcb_window_t> windows = windowList(connection, cookie);
        if (!windows.empty()) {
            // The stacking list runs from the bottom up; the plain list in mapping order.
            std::reverse(windows.begin(), windows.end());
            return windows;
        }
    }
    // No window manager: the root's mapped children, bottom up in stacking order, all their
    // attributes asked for at once.
    xcb_generic_error_t* error = nullptr;
    const Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), &error), error);
    if (tree.reply == nullptr) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    const int count = xcb_query_tree_children_length(tree.reply);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i) {
        cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    }
    std::vector<xcb_window_t> windows;
    for (int i = count; i-- > 0;) {
        xcb_generic_error_t* attributesError = nullptr;
        const Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, cookies[static_cast<size_t>(i)],
                                            &attributesError),
            attributesError);
        if (attributes.reply != nullptr && attributes.reply->map_state == XCB_MAP_STATE_VIEWABLE &&
            !attributes.reply->override_redirect) {
            windows.push_back(children[i]);
        }
    }
    return windows;
}

// A title from its property: UTF-8, Latin-1, or another encoding Xlib converts.
QString titleText(Display* display, const Atoms& atoms, const xcb_get_property_reply_t& property) {
    const auto* text = static_cast<const char*>(xcb_get_property_value(&property));
    const int size = xcb_get_property_value_length(&property);
    if (property.type == atoms.utf8String) {
        return QString::fromUtf8(text, size);
    }
    if (property.type == XCB_ATOM_STRING) {
        return QString::fromLatin1(text, size);
    }
    XTextProperty textProperty{reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                               property.type, property.format,
                               static_cast<unsigned long>(size) * 8 / property.format};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &textProperty, &list, &count) >= Success &&
        count > 0) {
        QString decoded = QString::fromUtf8(list[0]);
        XFreeStringList(list);
        return decoded;
    }
    return {};
}

bool supportsActiveWindow(Display* display) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool supported = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_SUPPORTED", False), 0, kMaxPropertyLongs,
                           False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        supported = std::find(atoms, atoms + items, active) != atoms + items;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return supported;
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

DesktopWindows::DesktopWindows() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
        connection_ = xcb_connect(DisplayString(display_), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        } else {
            atoms_ = std::make_unique<Atoms>(internAtoms(connection_));
        }
    }
    focusPoll_.setInterval(kFocusPollMs);
    QObject::connect(&focusPoll_, &QTimer::timeout, &focusPoll_, [this] { pressWhenFocused(); });
}

DesktopWindows::~DesktopWindows() {
    focusPoll_.stop();
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

template <typename Match>
std::optional<DesktopWindows::Window> DesktopWindows::findFirst(Match&& match) const {
    if (connection_ == nullptr) {
        return std::nullopt;
    }
    const std::vector<xcb_window_t> windows = topLevelWindows(connection_, *atoms_);
    // Every title is asked for before the first answer is read: one wait for them all.
    struct Asked {
        xcb_get_property_cookie_t netWmName;
        xcb_get_property_cookie_t wmName;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (xcb_window_t window : windows) {
        asked.push_back({askProperty(connection_, window, atoms_->netWmName),
                         askProperty(connection_, window, XCB_ATOM_WM_NAME)});
    }
    std::optional<Window> found;
    for (size_t i = 0; i < windows.size(); ++i) {
        QString title;
        for (const xcb_get_property_cookie_t cookie : {asked[i].netWmName, asked[i].wmName}) {
            xcb_generic_error_t* error = nullptr;
            const Owned<xcb_get_property_reply_t> property(
                xcb_get_property_reply(connection_, cookie, &error), error);
            if (title.isEmpty() && !found && property.reply != nullptr &&
                xcb_get_property_value_length(property.reply) > 0) {
                title = titleText(display_, *atoms_, *property.reply);
            }
        }
        if (!found && match(title)) {
            found = windows[i];
        }
    }
    return found;
}

std::optional<DesktopWindows::Window> DesktopWindows::findTitled(const QString& wanted) const {
    return findFirst([&](const QString& text) { return text == wanted; });
}

std::optional<DesktopWindows::Window> DesktopWindows::findContaining(const QString& part) const {
    return findFirst([&](const QString& text) { return text.contains(part); });
}

void DesktopWindows::showAndPress(Window window, Key key, std::function<void(bool)> done) {
    settle(false);
    if (display_ == nullptr) {
        if (done) {
            done(false);
        }
        return;
    }
    {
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
    }
    // The key goes wherever the focus is, so it waits, a bounded while, for the focus, and
    // a window that never takes it (refused by the window manager, or gone) gets no key:
    // it would land in whatever window the user is typing into.
    pending_ = Pending{window, key, std::move(done)};
    focusWaited_.start();
    pressWhenFocused();
    if (pending_) {
        focusPoll_.start();
    }
}

void DesktopWindows::pressWhenFocused() {
    if (!pending_) {
        return;
    }
    const IgnoredXErrors ignored(display_);
    if (!hasFocus(display_, pending_->window)) {
        if (focusWaited_.elapsed() >= kFocusWaitMs) {
            settle(false);
        }
        return;
    }
    const KeyCode code =
        XKeysymToKeycode(display_, pending_->key == Key::Insert ? XK_Insert : XK_F4);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    settle(true);
}

void DesktopWindows::settle(bool pressed) {
    focusPoll_.stop();
    if (!pending_) {
        return;
    }
    std::function<void(bool)> done = std::move(pending_->done);
    pending_.reset();
    if (done) {
        done(pressed);
    }
}
