#include "platform/ProcessWindows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace daverost::platform {

namespace {

// One short-lived connection per call: these run rarely, from several threads.
class EwmhConnection {
  public:
    EwmhConnection() {
        if (!std::getenv("DISPLAY")) return;
        connection_ = xcb_connect(nullptr, &screen_);
        if (!connection_ || xcb_connection_has_error(connection_)) return;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
        atoms_ = cookies && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
    }
    ~EwmhConnection() {
        if (atoms_) xcb_ewmh_connection_wipe(&ewmh_);
        if (connection_) xcb_disconnect(connection_);
    }
    EwmhConnection(const EwmhConnection&) = delete;
    EwmhConnection& operator=(const EwmhConnection&) = delete;

    bool usable() const { return connection_ && !xcb_connection_has_error(connection_) && atoms_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    int screen() const { return screen_; }
    void flush() { xcb_flush(connection_); }

    std::vector<xcb_window_t> clients() {
        std::vector<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t list;
        if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list,
                                            nullptr)) {
            return windows;
        }
        windows.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
        return windows;
    }

    std::optional<pid_t> pidOf(xcb_window_t window) {
        std::uint32_t pid = 0;
        if (!xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr)) {
            return std::nullopt;
        }
        return static_cast<pid_t>(pid);
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    int screen_ = 0;
    xcb_ewmh_connection_t ewmh_{};
    bool atoms_ = false;
};

std::vector<std::uint32_t> windowsOf(EwmhConnection& x, pid_t pid) {
    std::vector<std::uint32_t> result;
    if (pid <= 0) return result;
    for (xcb_window_t window : x.clients()) {
        if (x.pidOf(window) == pid) result.push_back(window);
    }
    return result;
}

}  // namespace

std::vector<std::uint32_t> windowsOfProcess(pid_t pid) {
    EwmhConnection x;
    if (!x.usable()) return {};
    return windowsOf(x, pid);
}

bool activateProcessWindow(pid_t pid) {
    EwmhConnection x;
    if (!x.usable()) return false;
    const auto windows = windowsOf(x, pid);
    if (windows.empty()) return false;
    // Source "pager": window managers honour it as a user's request rather than focus stealing.
    xcb_ewmh_request_change_active_window(x.ewmh(), x.screen(), windows.front(),
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                          XCB_WINDOW_NONE);
    x.flush();
    return true;
}

std::optional<pid_t> activeWindowProcess() {
    EwmhConnection x;
    if (!x.usable()) return std::nullopt;
    xcb_window_t active = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(x.ewmh(), xcb_ewmh_get_active_window(x.ewmh(), x.screen()), &active,
                                          nullptr) ||
        active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return x.pidOf(active);
}

bool keepAboveOnAllDesktops(std::uint32_t window) {
    EwmhConnection x;
    if (!x.usable() || window == XCB_WINDOW_NONE) return false;
    xcb_ewmh_connection_t* ewmh = x.ewmh();
    // The window's own properties, read by the window manager when it takes the window on; the
    // toolkit keeps state atoms it doesn't own when it maps the window.
    std::vector<xcb_atom_t> state;
    xcb_ewmh_get_atoms_reply_t current;
    if (xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, window), &current, nullptr)) {
        state.assign(current.atoms, current.atoms + current.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&current);
    }
    for (xcb_atom_t wanted : {ewmh->_NET_WM_STATE_ABOVE, ewmh->_NET_WM_STATE_STICKY}) {
        if (std::find(state.begin(), state.end(), wanted) == state.end()) state.push_back(wanted);
    }
    xcb_ewmh_set_wm_state(ewmh, window, static_cast<std::uint32_t>(state.size()), state.data());
    xcb_ewmh_set_wm_desktop(ewmh, window, 0xFFFFFFFF);
    // And the requests for a window that is already managed.
    xcb_ewmh_request_change_wm_state(ewmh, x.screen(), window, XCB_EWMH_WM_STATE_ADD,
                                     ewmh->_NET_WM_STATE_ABOVE, ewmh->_NET_WM_STATE_STICKY,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_ewmh_request_change_wm_desktop(ewmh, x.screen(), window, 0xFFFFFFFF,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    // A round trip: the server has taken the properties before the toolkit maps the window.
    std::free(xcb_get_input_focus_reply(ewmh->connection, xcb_get_input_focus(ewmh->connection), nullptr));
    return true;
}

}  // namespace daverost::platform
