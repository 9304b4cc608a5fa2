#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Top-level windows of the desktop, found by title and sent a key, on X11 (and XWayland,
// where Wine's windows live): EWMH's client list where a window manager keeps one, else the
// root window's children, topmost first; titles from _NET_WM_NAME or WM_NAME. Without an X11
// display no window is ever found.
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
    // then presses the key through XTest, which goes to the focused window. When the window
    // has not taken the focus within a second, no key is pressed.
    void showAndPress(Window window, Key key) const;

  private:
    template <typename Match>
    std::optional<Window> findFirst(Match&& match) const;

    struct _XDisplay* display_ = nullptr;
};
