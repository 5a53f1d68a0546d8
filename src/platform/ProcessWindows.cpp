/*
 * Asks the X server about windows, focus and the pointer, and sends requests to the window manager
 * through EWMH and key presses through XTEST. Each public free function opens a connection of its
 * own, checks usable(), acts and disconnects on return. WindowTracker instead keeps one connection
 * open, and with it the event subscription for the watched window. Processes are matched by the
 * pid property that windows carry, so windowsOf() can't find a window without one. Functions that
 * change something flush at the end, or the requests could remain in the client's buffer.
 */
#include "platform/ProcessWindows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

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
        // xcb_connect returns an object even when it fails, hence the separate error check, and
        // the destructor disconnects whether or not the setup got further than this.
        if (!connection_ || xcb_connection_has_error(connection_)) return;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
        // Set only when all the atoms have been resolved; until then the EWMH structure must not
        // be used. The replies call also frees the cookies.
        atoms_ = cookies && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
    }
    ~EwmhConnection() {
        if (atoms_) xcb_ewmh_connection_wipe(&ewmh_);
        if (connection_) xcb_disconnect(connection_);
    }
    EwmhConnection(const EwmhConnection&) = delete;
    EwmhConnection& operator=(const EwmhConnection&) = delete;

    // Has to hold before root(), the atoms or any query is used. An XCB connection error is
    // permanent, so a long-lived connection that breaks later turns unusable here and stays so.
    bool usable() const { return connection_ && !xcb_connection_has_error(connection_) && atoms_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    xcb_connection_t* connection() { return connection_; }
    xcb_window_t root() { return ewmh_.screens[screen_]->root; }
    int screen() const { return screen_; }
    // A round trip rather than a plain write: the X server drops what it has not yet read from a
    // client that hangs up, so requests sent just before the destructor were at times lost.
    void flush() {
        // Waiting for a reply writes out the buffer and shows that the server has handled what was
        // sent before, since it takes one client's requests in order. The reply is of no interest,
        // and free accepts the null of a failed call.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    std::vector<xcb_window_t> clients() {
        std::vector<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t list;
        if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list,
                                            nullptr)) {
            return windows;
        }
        // The reply owns the array, so it is copied before the wipe releases it.
        windows.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
        return windows;
    }

    std::optional<pid_t> pidOf(xcb_window_t window) {
        std::uint32_t pid = 0;
        // A window without the property gives nothing rather than a pid of 0.
        if (!xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &pid, nullptr)) {
            return std::nullopt;
        }
        return static_cast<pid_t>(pid);
    }

    std::vector<xcb_window_t> stacking() {
        std::vector<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t list;
        if (!xcb_ewmh_get_client_list_stacking_reply(
                &ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screen_), &list, nullptr)) {
            return windows;
        }
        windows.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
        return windows;
    }

    std::optional<xcb_window_t> activeWindow() {
        xcb_window_t active = XCB_WINDOW_NONE;
        // The property may exist and still name no window; both cases mean that none is active.
        if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &active,
                                              nullptr) ||
            active == XCB_WINDOW_NONE) {
            return std::nullopt;
        }
        return active;
    }

    // The process of the active window. While it hands the focus from one window to the next, a
    // window manager names none for a moment (openbox between the old window's focus-out and the
    // new one's focus-in), though the server has already moved the keyboard focus: then the
    // process of the window that holds it, found up its parents. Nothing when that is the root.
    std::optional<pid_t> activeProcess() {
        // An active window that carries no pid ends the search with nothing; the focus is
        // consulted only when no active window is named.
        if (const auto active = activeWindow()) return pidOf(*active);
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), &std::free);
        if (!focus) return std::nullopt;
        xcb_window_t window = focus->focus;
        // The focus may sit on a child window that carries no pid, so each round moves one parent
        // up. The bound limits the cost, as every level takes two round trips.
        for (int depth = 0; depth < 32; ++depth) {
            // None and PointerRoot are focus states, not windows, and must not be queried as such.
            if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root())
                return std::nullopt;
            if (const auto pid = pidOf(window)) return pid;
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
            if (!tree) return std::nullopt;
            window = tree->parent;
        }
        return std::nullopt;
    }

    // The frame of a viewable window in root coordinates; nothing when it is not shown.
    std::optional<ScreenWindow> frameOf(xcb_window_t window) {
        // All requests first, then the replies: one round trip instead of four.
        const auto attributesCookie = xcb_get_window_attributes(connection_, window);
        const auto geometryCookie = xcb_get_geometry(connection_, window);
        // Geometry is relative to the parent, often a frame made by the window manager, so the
        // window's own origin is translated to root coordinates.
        const auto originCookie = xcb_translate_coordinates(connection_, window, root(), 0, 0);
        const auto extentsCookie = xcb_ewmh_get_frame_extents(&ewmh_, window);
        const auto pidCookie = xcb_ewmh_get_wm_pid(&ewmh_, window);
        // All the replies are collected before any is tested: returning early would leave the
        // remaining ones stored in the connection, which WindowTracker keeps open.
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr), &std::free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection_, geometryCookie, nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(connection_, originCookie, nullptr), &std::free);
        xcb_ewmh_get_extents_reply_t extents{};
        const bool hasExtents = xcb_ewmh_get_frame_extents_reply(&ewmh_, extentsCookie, &extents, nullptr);
        std::uint32_t pid = 0;
        const bool hasPid = xcb_ewmh_get_wm_pid_reply(&ewmh_, pidCookie, &pid, nullptr);
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            return std::nullopt;
        }
        ScreenWindow result;
        result.window = window;
        // Zero stands for an unknown process.
        result.pid = hasPid ? static_cast<pid_t>(pid) : 0;
        result.x = origin->dst_x;
        result.y = origin->dst_y;
        result.width = geometry->width;
        result.height = geometry->height;
        // The extents lie outside the client area. A client of 800 x 600 at (100, 130) with left
        // 2, right 2, top 30 and bottom 2 becomes 804 x 632 at (98, 100).
        if (hasExtents) {
            result.x -= static_cast<int>(extents.left);
            result.y -= static_cast<int>(extents.top);
            result.width += static_cast<int>(extents.left + extents.right);
            result.height += static_cast<int>(extents.top + extents.bottom);
        }
        return result;
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    int screen_ = 0;
    xcb_ewmh_connection_t ewmh_{};
    bool atoms_ = false;
};

// The result keeps the order of the client list, which EWMH defines as oldest mapping first, so
// callers that take front() act on the oldest window of the process.
std::vector<std::uint32_t> windowsOf(EwmhConnection& x, pid_t pid) {
    std::vector<std::uint32_t> result;
    if (pid <= 0) return result;
    for (xcb_window_t window : x.clients()) {
        // An empty optional never equals a pid, so windows without the property drop out.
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

// True means that the request was sent; whether the window manager obeyed is not checked.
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
    return x.activeProcess();
}

// Gives the nested type everything EwmhConnection offers and adds nothing.
struct WindowTracker::Connection : EwmhConnection {};

WindowTracker::WindowTracker() : x_(std::make_unique<Connection>()) {}
// Defaulted here, where Connection is a complete type, as deleting it through a unique_ptr
// requires.
WindowTracker::~WindowTracker() = default;

bool WindowTracker::usable() const {
    return x_->usable();
}

std::vector<ScreenWindow> WindowTracker::stackingWindows() {
    std::vector<ScreenWindow> result;
    if (!usable()) return result;
    const auto windows = x_->stacking();
    // EWMH lists the stack from bottom to top, so walking it backwards puts the topmost window
    // first. Windows that are hidden, or have vanished since the list was read, yield no frame and
    // are skipped.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (auto frame = x_->frameOf(*it)) result.push_back(*frame);
    }
    return result;
}

std::optional<pid_t> WindowTracker::activeWindowProcess() {
    if (!usable()) return std::nullopt;
    return x_->activeProcess();
}

std::optional<std::pair<int, int>> WindowTracker::pointer() {
    if (!usable()) return std::nullopt;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(x_->connection(), xcb_query_pointer(x_->connection(), x_->root()), nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    // Root coordinates, the same space as the frames from stackingWindows().
    return std::pair<int, int>{reply->root_x, reply->root_y};
}

void WindowTracker::keepTransientFor(std::uint32_t own, std::uint32_t window) {
    if (!usable() || own == XCB_WINDOW_NONE || window == XCB_WINDOW_NONE) return;
    xcb_connection_t* connection = x_->connection();
    // Read each time: the toolkit writes its own value whenever it maps the window.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> current(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, own, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    // The length is tested first, because a missing property has no value to read. An equal value
    // is left alone, which spares the window manager a property change on every call.
    if (current && xcb_get_property_value_length(current.get()) == sizeof(xcb_window_t) &&
        *static_cast<const xcb_window_t*>(xcb_get_property_value(current.get())) == window) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                        32, 1, &window);
    // This connection stays open, so a plain write is enough and the round trip of flush() isn't
    // needed.
    xcb_flush(connection);
}

void WindowTracker::watchWindow(std::uint32_t window) {
    if (!usable() || window == watched_) return;
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    // Without this the old window's events would keep arriving, and takeEvents() doesn't look at
    // which window an event belongs to. Zero means that no window is watched.
    if (watched_ != 0) xcb_change_window_attributes(x_->connection(), watched_, XCB_CW_EVENT_MASK, &none);
    watched_ = window;
    if (window != 0) xcb_change_window_attributes(x_->connection(), window, XCB_CW_EVENT_MASK, &structure);
    // After the round trip the new mask is in force, so changes from here on are reported.
    x_->flush();
}

int WindowTracker::eventDescriptor() const {
    // XCB may also read events into its own queue while another call waits for a reply, so
    // takeEvents() can have something to return although the descriptor is quiet.
    return usable() ? xcb_get_file_descriptor(x_->connection()) : -1;
}

bool WindowTracker::takeEvents() {
    if (!usable()) return false;
    bool configured = false;
    // Polling never blocks; the loop empties the queue, so a burst of moves yields a single true.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_->connection())) {
        // The top bit marks events sent by another client, as window managers do with synthetic
        // configure events; masking it lets both kinds count.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY)
            configured = true;
        std::free(event);
    }
    return configured;
}

// The window manager works out the new state, so nothing is read beforehand and two calls in a row
// cancel each other.
bool toggleProcessFullscreen(pid_t pid) {
    EwmhConnection x;
    if (!x.usable()) return false;
    const auto windows = windowsOf(x, pid);
    if (windows.empty()) return false;
    // As the application's own request: openbox at times left the state of an unspecified
    // source's request unchanged.
    xcb_ewmh_request_change_wm_state(x.ewmh(), x.screen(), windows.front(), XCB_EWMH_WM_STATE_TOGGLE,
                                     x.ewmh()->_NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    x.flush();
    return true;
}

// Picks the window as toggleProcessFullscreen() does. The window manager acts on its own time, so
// a call right after a toggle may still see the old state. False also covers a missing display,
// window or state property.
bool isProcessFullscreen(pid_t pid) {
    EwmhConnection x;
    if (!x.usable()) return false;
    const auto windows = windowsOf(x, pid);
    if (windows.empty()) return false;
    xcb_ewmh_get_atoms_reply_t states;
    if (!xcb_ewmh_get_wm_state_reply(x.ewmh(), xcb_ewmh_get_wm_state(x.ewmh(), windows.front()), &states,
                                     nullptr)) {
        return false;
    }
    bool fullscreen = false;
    for (std::uint32_t i = 0; i < states.atoms_len; ++i) {
        if (states.atoms[i] == x.ewmh()->_NET_WM_STATE_FULLSCREEN) fullscreen = true;
    }
    xcb_ewmh_get_atoms_reply_wipe(&states);
    return fullscreen;
}

bool sendKeyThroughXTest(std::uint32_t keysym) {
    EwmhConnection x;
    if (!x.usable()) return false;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x.connection());
    if (!symbols) return false;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // The first key that carries the symbol is taken, and 0 means that there is none, since X
    // keycodes start at 8. No modifier is pressed, so the symbol should be one reached without
    // Shift.
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (code == 0) return false;
    // The key goes to whatever holds the keyboard focus. The release must follow, or the server
    // would regard the key as held down and repeat it.
    xcb_test_fake_input(x.connection(), XCB_KEY_PRESS, code, XCB_CURRENT_TIME, x.root(), 0, 0, 0);
    xcb_test_fake_input(x.connection(), XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, x.root(), 0, 0, 0);
    x.flush();
    return true;
}

bool compositorRunning() {
    EwmhConnection x;
    if (!x.usable()) return false;
    // By EWMH a compositing manager owns a selection named for its screen for as long as it runs,
    // so having an owner is the answer.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(
            x.connection(), xcb_get_selection_owner(x.connection(), x.ewmh()->_NET_WM_CM_Sn[x.screen()]),
            nullptr),
        &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool keepAboveOnAllDesktops(std::uint32_t window) {
    EwmhConnection x;
    if (!x.usable() || window == XCB_WINDOW_NONE) return false;
    xcb_ewmh_connection_t* ewmh = x.ewmh();
    // The window's own properties, read by the window manager when it takes the window on; the
    // toolkit keeps state atoms it doesn't own when it maps the window.
    std::vector<xcb_atom_t> state;
    // Setting the state replaces the whole property, so the present atoms are read first and the
    // missing ones appended. A window with only ABOVE ends up with ABOVE and STICKY, and a second
    // call adds nothing. A failed read starts from an empty list.
    xcb_ewmh_get_atoms_reply_t current;
    if (xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, window), &current, nullptr)) {
        state.assign(current.atoms, current.atoms + current.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&current);
    }
    for (xcb_atom_t wanted : {ewmh->_NET_WM_STATE_ABOVE, ewmh->_NET_WM_STATE_STICKY}) {
        if (std::find(state.begin(), state.end(), wanted) == state.end()) state.push_back(wanted);
    }
    xcb_ewmh_set_wm_state(ewmh, window, static_cast<std::uint32_t>(state.size()), state.data());
    // The EWMH value for all desktops. STICKY alone concerns a scrolled viewport, so the desktop
    // is set as well.
    xcb_ewmh_set_wm_desktop(ewmh, window, 0xFFFFFFFF);
    // And the requests for a window that is already managed.
    xcb_ewmh_request_change_wm_state(ewmh, x.screen(), window, XCB_EWMH_WM_STATE_ADD,
                                     ewmh->_NET_WM_STATE_ABOVE, ewmh->_NET_WM_STATE_STICKY,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_ewmh_request_change_wm_desktop(ewmh, x.screen(), window, 0xFFFFFFFF,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    // The server has taken the properties before the toolkit maps the window.
    x.flush();
    return true;
}

}  // namespace daverost::platform
