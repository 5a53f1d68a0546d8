#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace daverost::platform {

// Top-level windows of other programs on the X display ($DISPLAY), found through the window
// manager's EWMH client list and each window's _NET_WM_PID. Without an X display or an EWMH
// window manager nothing is found. Wayland sessions reach here only through XWayland.

// The client windows of a process, in the window manager's order.
std::vector<std::uint32_t> windowsOfProcess(pid_t pid);
// Asks the window manager to raise and focus the process's first window
// (_NET_ACTIVE_WINDOW); false when it has none.
bool activateProcessWindow(pid_t pid);
// The process of the active window; while the window manager names none, the process of the
// window holding the keyboard focus (nothing when that is the root).
std::optional<pid_t> activeWindowProcess();

// Keeps one of this program's own windows above the others and on every desktop
// (_NET_WM_STATE_ABOVE, _NET_WM_STATE_STICKY); false without an X display.
bool keepAboveOnAllDesktops(std::uint32_t window);

// One viewable client window with its frame (decorations included), in root coordinates
// (origin top left).
struct ScreenWindow {
    std::uint32_t window = 0;
    pid_t pid = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// A connection kept open for code that asks many times a second (following a window).
// Main thread only; unusable without an X display.
class WindowTracker {
  public:
    WindowTracker();
    ~WindowTracker();
    WindowTracker(const WindowTracker&) = delete;
    WindowTracker& operator=(const WindowTracker&) = delete;

    bool usable() const;
    // Viewable client windows, front to back (_NET_CLIENT_LIST_STACKING reversed).
    std::vector<ScreenWindow> stackingWindows();
    // As the free function.
    std::optional<pid_t> activeWindowProcess();
    // The pointer in root coordinates.
    std::optional<std::pair<int, int>> pointer();

    // Makes one of this program's own windows transient for another (WM_TRANSIENT_FOR; written
    // only when the property names some other window). The window manager then stacks it above
    // that window, in that window's layer where that one is higher (openbox's full-screen layer).
    void keepTransientFor(std::uint32_t own, std::uint32_t window);

    // Moves and resizes of one window reach this connection as events, so a follower can act on
    // them at once instead of waiting for its next poll.
    void watchWindow(std::uint32_t window);
    // The connection's descriptor, readable when events came; -1 when unusable.
    int eventDescriptor() const;
    // Reads every pending event; true when one of them was a move or resize.
    bool takeEvents();

  private:
    struct Connection;
    std::unique_ptr<Connection> x_;
    std::uint32_t watched_ = 0;
};

// Asks the window manager to toggle full screen (_NET_WM_STATE_FULLSCREEN) on the process's
// first window; false when it has none.
bool toggleProcessFullscreen(pid_t pid);
// Whether the process's first window is in full screen.
bool isProcessFullscreen(pid_t pid);
// Sends a key press and release of the X key symbol to the focused window through XTest.
bool sendKeyThroughXTest(std::uint32_t keysym);
// Whether a compositing manager runs (it owns _NET_WM_CM_Sn).
bool compositorRunning();

}  // namespace daverost::platform
