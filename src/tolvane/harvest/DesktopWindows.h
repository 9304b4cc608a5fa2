#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

// Top-level windows of the desktop, found by title and sent a key, on X11 (and XWayland,
// where Wine's windows live): EWMH's client list where a window manager keeps one, else the
// root window's children, topmost first; titles from _NET_WM_NAME or WM_NAME. Without an X11
// display no window is ever found. A search asks the X server for every window's title at
// once, so it costs a few round trips whatever the number of windows, and waiting for a
// window's focus runs in the event loop: the caller's windows keep painting and answering.
class DesktopWindows {
  public:
    using Window = unsigned long;
    enum class Key { Insert, F4 };

    DesktopWindows();
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    std::optional<Window> findTitled(const QString& title) const;
    // The first window, topmost first, whose title contains part (case as written).
    std::optional<Window> findContaining(const QString& part) const;

    // Shows the window in its normal state, brings it to the top and gives it the focus,
    // then presses the key through XTest, which goes to the focused window. The focus is
    // looked at from the event loop; when the window has not taken it within a second, no key
    // is pressed. done (if given) then tells whether the key was pressed. A second call
    // while one waits ends the first one's wait unpressed.
    void showAndPress(Window window, Key key, std::function<void(bool pressed)> done = {});

  private:
    template <typename Match>
    std::optional<Window> findFirst(Match&& match) const;
    void pressWhenFocused();
    void settle(bool pressed);

    struct _XDisplay* display_ = nullptr;
    xcb_connection_t* connection_ = nullptr;  // the searches' own, with their atoms
    std::unique_ptr<struct Atoms> atoms_;

    // The press that waits for its window's focus.
    struct Pending {
        Window window;
        Key key;
        std::function<void(bool)> done;
    };
    std::optional<Pending> pending_;
    QTimer focusPoll_;
    QElapsedTimer focusWaited_;
};
