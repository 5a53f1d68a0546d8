/*
 * Checks the way from a hot key to its X11 grabs and from a key event back to the hot key's id.
 * The modifier mask is widened with the lock keys for grabbing, and the match leaves those same
 * locks out of account. A last test sets a Wayland session in the environment, where starting must
 * be refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/GlobalHotKeys.h"

namespace daverost::platform {
namespace {

TEST(HotKeys, CommandShiftIsSuperShiftGrabbedWithEveryLockCombination) {
    const HotKey key{1, 'a', true, true};
    const std::uint16_t base = x11mask::super | x11mask::shift;
    EXPECT_EQ(hotKeyModifiers(key), base);
    // An X11 grab matches the modifier state exactly, so a grab for Super+Shift alone would miss
    // the key while Caps Lock or Num Lock is on. Two locks make four masks, compared here in
    // order.
    const auto variants = grabMaskVariants(base);
    const std::vector<std::uint16_t> expected{
        base, static_cast<std::uint16_t>(base | x11mask::capsLock),
        static_cast<std::uint16_t>(base | x11mask::numLock),
        static_cast<std::uint16_t>(base | x11mask::capsLock | x11mask::numLock)};
    EXPECT_EQ(variants, expected);
}

TEST(HotKeys, MatchTable) {
    const std::uint16_t superShift = x11mask::super | x11mask::shift;
    const std::vector<GrabbedKey> grabbed{{1, 38, superShift}, {2, 43, superShift}, {3, 39, superShift}};
    struct Case {
        std::uint8_t keycode;
        std::uint16_t state;
        int id;
    };
    const Case cases[] = {
        {38, superShift, 1},
        {43, superShift, 2},
        {39, superShift, 3},
        {38, superShift | x11mask::numLock, 1},
        {38, superShift | x11mask::capsLock | x11mask::numLock, 1},
        {38, superShift | (1 << 8), 1},          // a held pointer button does not matter
        {38, x11mask::super, 0},                 // shift missing
        {38, superShift | x11mask::control, 0},  // an extra modifier
        {40, superShift, 0},                     // another key
    };
    for (const auto& c : cases) {
        // An id of 0 stands for no match. The keycode is cast because a uint8_t would print as a
        // character.
        EXPECT_EQ(matchHotKey(grabbed, c.keycode, c.state), c.id) << int(c.keycode) << " state " << c.state;
    }
}

TEST(HotKeys, UnavailableUnderWayland) {
    const char* previous = std::getenv("WAYLAND_DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // Made after the variable is set, so that construction and start both see a Wayland session.
    GlobalHotKeys keys;
    EXPECT_TRUE(GlobalHotKeys::waylandSession());
    EXPECT_FALSE(keys.start({{1, 'a', true, true}}, [](int) {}));
    if (previous)
        ::setenv("WAYLAND_DISPLAY", previous, 1);
    else
        ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace daverost::platform
