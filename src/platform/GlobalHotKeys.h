#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace daverost::platform {

// A system-wide key combination. `keysym` is an X keysym (for letters the lower-case ASCII
// code); `command` stands for the Super key here.
struct HotKey {
    int id = 0;
    std::uint32_t keysym = 0;
    bool command = false;
    bool shift = false;
};

// X11 modifier bits as the key events carry them.
namespace x11mask {
constexpr std::uint16_t shift = 1 << 0;
constexpr std::uint16_t capsLock = 1 << 1;
constexpr std::uint16_t control = 1 << 2;
constexpr std::uint16_t mod1 = 1 << 3;
constexpr std::uint16_t numLock = 1 << 4;  // Mod2
constexpr std::uint16_t super = 1 << 6;    // Mod4
}  // namespace x11mask

std::uint16_t hotKeyModifiers(const HotKey& key);
// The masks a combination is grabbed with, so it fires with NumLock or CapsLock on as well.
std::vector<std::uint16_t> grabMaskVariants(std::uint16_t modifiers);
// The id of the hot key whose key code and modifiers a key press carries, or 0. Lock keys and
// pointer-button bits in `state` are ignored.
struct GrabbedKey {
    int id;
    std::uint8_t keycode;
    std::uint16_t modifiers;
};
int matchHotKey(const std::vector<GrabbedKey>& grabbed, std::uint8_t keycode, std::uint16_t state);

// Global hot keys through X11 key grabs on the root window, on a connection of their own.
// Presses reach the handler on the main thread (posted, never run inside the event read).
// Under Wayland, or without an X display, they are unavailable and one log line says so.
class GlobalHotKeys {
  public:
    using Handler = std::function<void(int id)>;

    GlobalHotKeys();
    ~GlobalHotKeys();
    GlobalHotKeys(const GlobalHotKeys&) = delete;
    GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

    // Grabs the keys; a combination another client holds is skipped silently. False when hot
    // keys are unavailable in this session.
    bool start(const std::vector<HotKey>& keys, Handler handler);
    void stop();

    static bool waylandSession();

  private:
    void run();

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<GrabbedKey> grabbed_;
    Handler handler_;
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace daverost::platform
