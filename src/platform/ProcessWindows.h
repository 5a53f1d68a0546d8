#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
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
// The process of the active window, when the window manager names one.
std::optional<pid_t> activeWindowProcess();

// Keeps one of this program's own windows above the others and on every desktop
// (_NET_WM_STATE_ABOVE, _NET_WM_STATE_STICKY); false without an X display.
bool keepAboveOnAllDesktops(std::uint32_t window);

}  // namespace daverost::platform
