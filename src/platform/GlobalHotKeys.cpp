/*
 * Grabs key combinations on the X root window and reports presses by id. Starting opens a
 * connection, makes the grabs and only then launches a thread that reads events, matches them
 * against the grabbed list and posts the handler to the main queue. The list, handler and
 * connection are shared with that thread without a lock, so they are changed only while it isn't
 * running. Stopping therefore joins the thread before closing the connection.
 */
#include "platform/GlobalHotKeys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Log.h"
#include "platform/MainQueue.h"

namespace daverost::platform {

struct GlobalHotKeys::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    ~Connection() {
        // Also needed after a failed xcb_connect, which returns an error object that must be
        // released this way. Closing the connection makes the X server drop its grabs.
        if (xcb != nullptr) xcb_disconnect(xcb);
    }
};

std::uint16_t hotKeyModifiers(const HotKey& key) {
    std::uint16_t mask = 0;
    if (key.command) mask |= x11mask::super;
    if (key.shift) mask |= x11mask::shift;
    return mask;
}

std::vector<std::uint16_t> grabMaskVariants(std::uint16_t modifiers) {
    // X matches a grab's modifiers exactly, so each lock state needs its own grab. Super+Shift
    // (0x41) gives 0x41, 0x43, 0x51 and 0x53.
    return {modifiers, static_cast<std::uint16_t>(modifiers | x11mask::capsLock),
            static_cast<std::uint16_t>(modifiers | x11mask::numLock),
            static_cast<std::uint16_t>(modifiers | x11mask::capsLock | x11mask::numLock)};
}

int matchHotKey(const std::vector<GrabbedKey>& grabbed, std::uint8_t keycode, std::uint16_t state) {
    // Only the eight modifier bits count; the lock keys are ignored.
    const std::uint16_t relevant = state & 0xFF & ~(x11mask::capsLock | x11mask::numLock);
    // A state of 0x151 (Super, Shift, NumLock and a pointer button) has been reduced to 0x41 here,
    // the value stored for Super+Shift. Since 0 means no match, hot key ids must not be 0.
    for (const auto& key : grabbed) {
        if (key.keycode == keycode && key.modifiers == relevant) return key.id;
    }
    return 0;
}

bool GlobalHotKeys::waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && std::strcmp(type, "wayland") == 0) return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0';
}

GlobalHotKeys::GlobalHotKeys() = default;
GlobalHotKeys::~GlobalHotKeys() {
    stop();
}

bool GlobalHotKeys::start(const std::vector<HotKey>& keys, Handler handler) {
    stop();
    // Tested before DISPLAY, because a Wayland session often sets that too, for XWayland.
    if (waylandSession()) {
        log("HotKeys", "Globalne skróty klawiszowe są niedostępne w sesji Wayland");
        return false;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        log("HotKeys", "Globalne skróty klawiszowe są niedostępne: brak serwera X");
        return false;
    }
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->xcb = xcb_connect(nullptr, &screenNumber);
    if (connection->xcb == nullptr || xcb_connection_has_error(connection->xcb)) {
        log("HotKeys", "Globalne skróty klawiszowe są niedostępne: brak połączenia z serwerem X");
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    // xcb_connect reports the screen as a number, so the iterator is stepped forward to reach it.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return false;
    connection->root = screens.data->root;

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection->xcb);
    grabbed_.clear();
    for (const auto& key : keys) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, key.keysym);
        if (codes == nullptr) continue;
        const std::uint16_t modifiers = hotKeyModifiers(key);
        // The list ends with XCB_NO_SYMBOL, so an empty one has it first. When several keys carry
        // the keysym, only the first is grabbed.
        if (codes[0] != XCB_NO_SYMBOL) {
            const xcb_keycode_t code = codes[0];
            // A combination another client holds answers with an error: it is simply not ours.
            for (const std::uint16_t mask : grabMaskVariants(modifiers)) {
                xcb_generic_error_t* error = xcb_request_check(
                    connection->xcb, xcb_grab_key_checked(connection->xcb, 1, connection->root, mask, code,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                std::free(error);
            }
            grabbed_.push_back({key.id, code, modifiers});
        }
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    xcb_flush(connection->xcb);

    connection_ = std::move(connection);
    handler_ = std::move(handler);
    // Clears the signal an earlier stop() raised; left raised, it would end the new thread at
    // once.
    stop_.clear();
    thread_ = std::thread([this] { run(); });
    return true;
}

void GlobalHotKeys::stop() {
    // A thread whose run() has returned by itself is still joinable and must be joined before
    // thread_ is assigned again.
    if (thread_.joinable()) {
        stop_.raise();
        thread_.join();
    }
    connection_.reset();
}

void GlobalHotKeys::run() {
    const int fd = xcb_get_file_descriptor(connection_->xcb);
    while (!stop_.raised()) {
        // Drains the queue before waiting: xcb may already have read events into its own buffer,
        // and the descriptor wouldn't become readable for those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->xcb)) {
            // The top bit only marks events sent by another client, so it is masked off.
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                const int id = matchHotKey(grabbed_, press->detail, press->state);
                if (id != 0 && handler_) {
                    // The handler is copied into the posted work, so it stays valid if this object
                    // is stopped or destroyed first.
                    postToMain([handler = handler_, id] { handler(id); });
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_->xcb)) {
            log("HotKeys", "Połączenie z serwerem X zostało zerwane — skróty wyłączone");
            return;
        }
        if (waitReadable(fd, stop_) != WaitResult::ready) return;
    }
}

}  // namespace daverost::platform
