/*
 * Asks the X server directly which keys are down and looks up Escape among them, without relying
 * on key events the program received. A missing X11 application, a broken connection or a failed
 * reply gives nullopt, not false.
 */
#include "platform/qt/HeldKeys.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace daverost::platform {

namespace {

constexpr xcb_keysym_t escapeKeysym = 0xff1b;

}  // namespace

std::optional<bool> escapeHeldInServer() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr || xcb_connection_has_error(connection)) return std::nullopt;
    const auto keymapCookie = xcb_query_keymap(connection);
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection, keymapCookie, nullptr), &std::free);
    if (!symbols || !keymap) return std::nullopt;
    // Several keycodes may carry Escape, and one held is enough; a null list means no key has it
    // and gives false.
    const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(symbols.get(), escapeKeysym), &std::free);
    bool held = false;
    // The keymap holds one bit per keycode: code 9 is byte 1 (9 / 8), bit 1 (9 % 8).
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        held = held || (keymap->keys[*code / 8] >> (*code % 8)) & 1;
    return held;
}

}  // namespace daverost::platform
