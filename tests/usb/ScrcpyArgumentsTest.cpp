/*
 * Pins down the exact text handed to scrcpy and to the phone's shell, starting from plain input
 * values. Geometry computed from a screen is checked on its own table, and the desktop argument
 * test then starts from a fixed geometry, so a sizing error doesn't also fail the argument test.
 * Argument lists are compared as whole vectors, which makes a missing, extra or moved option a
 * failure. The option groups shared by both argument tests are joined in command-line order, so a
 * change to the builder's order has to be repeated here.
 */
#include <gtest/gtest.h>

#include "platform/Defaults.h"
#include "support/TemporaryHome.h"
#include "usb/DesktopGeometry.h"
#include "usb/PhoneShellLines.h"
#include "usb/ScrcpyCommand.h"

namespace daverost {
namespace {

using Args = std::vector<std::string>;

struct GeometryCase {
    const char* name;
    std::optional<platform::ScreenMetrics> screen;
    std::string newDisplay;
    std::int64_t winW, winH;
};

TEST(DesktopGeometryTest, SizesTheDisplayAndWindowFromTheScreen) {
    // The widths expected here are 82 percent of the screen's width, rounded: 1920 gives 1574.4,
    // so 1574, and 1280 gives 1049.6, so 1050. Density is 205 per unit of scale, kept between 200
    // and 440: scale 3 would give 615 and ends at 440, scale 0.5 would give 102.5 and ends at 200.
    // The notched laptop loses its 32 points first: 956 - 32 = 924, its 2940 pixels are capped at
    // 2560, and 924 / 1470 * 2560 = 1609 drops to 1608, a multiple of 8.
    const std::vector<GeometryCase> cases = {
        {"no screen", std::nullopt, "2560x1600/410", 1181, 738},
        {"full HD at scale 1", platform::ScreenMetrics{1, 1920, 1080, 0}, "1920x1080/205", 1574, 885},
        {"notched laptop", platform::ScreenMetrics{2, 1470, 956, 32}, "2560x1608/410", 1205, 757},
        {"short screen", platform::ScreenMetrics{1, 1280, 300, 0}, "1280x720/205", 1050, 328},
        {"small screen raised to minimum", platform::ScreenMetrics{1, 1024, 600, 0}, "1280x720/205", 840,
         492},
        {"density capped", platform::ScreenMetrics{3, 1280, 800, 0}, "2560x1600/440", 1050, 656},
        {"density floor", platform::ScreenMetrics{0.5, 3840, 2160, 0}, "1920x1080/200", 3149, 1771},
    };
    for (const auto& c : cases) {
        const auto geometry = computeDesktopGeometry(c.screen);
        EXPECT_EQ(geometry.displaySpecification(), c.newDisplay) << c.name;
        EXPECT_EQ(geometry.winW, c.winW) << c.name;
        EXPECT_EQ(geometry.winH, c.winH) << c.name;
        // Both pixel sides must be multiples of 8 whatever the screen's proportions; the notched
        // laptop's 1608 is the row where this changes the result.
        EXPECT_EQ(geometry.pixelW % 8, 0) << c.name;
        EXPECT_EQ(geometry.pixelH % 8, 0) << c.name;
    }
}

// Takes the head by value, so the caller's list stays as it was and a shared constant can be
// passed as either argument.
Args withTail(Args head, const Args& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Position matters as much as content: this group follows the window size, the bit rate comes
// next, then the stream options, the title and last the audio options.
const Args commonMiddle = {"--turn-screen-off", "--mouse=sdk",    "--mouse-bind=bhsn:++++",
                           "--no-mouse-hover",  "--keyboard=sdk", "--push-target=/sdcard/Download/"};
const Args streamOptions = {"--max-fps=60", "--video-codec-options=low-latency=1,priority=0,max-bframes=0",
                            "--stay-awake"};
const Args audioOn = {"--audio-codec=aac", "--audio-bit-rate=128K"};
const Args audioOff = {"--no-audio"};

TEST(ScrcpyArgumentsTest, DesktopArgumentsByTransportAudioAndFullScreen) {
    // The order is display width, display height, window width, window height, density, as the
    // expected --new-display and --window options show.
    const DesktopGeometry geometry{2560, 1600, 1181, 738, 410};
    struct Case {
        std::string serial;
        bool audio, fullscreen;
        std::string bitRate;
        Args tail;
    };
    // The serial alone decides the bit rate: an address with a port or an mDNS name counts as
    // wireless and gets 12M, a plain serial gets 24M. Audio and full screen vary separately and
    // affect just the tail, where --fullscreen comes after the audio options.
    const std::vector<Case> cases = {
        {"R5CT123", true, false, "24M", audioOn},
        {"R5CT123", false, false, "24M", audioOff},
        {"192.168.1.7:5555", true, true, "12M", withTail(audioOn, {"--fullscreen"})},
        {"adb-R5CT-x._adb-tls-connect._tcp", false, true, "12M", withTail(audioOff, {"--fullscreen"})},
    };
    for (const auto& c : cases) {
        Args expected = {"-s",
                         c.serial,
                         "--new-display=2560x1600/410",
                         "--render-fit=stretched",
                         "--no-vd-system-decorations",
                         "--start-app=+com.quorvane.app/.ui.DesktopHomeActivity",
                         "--window-width=1181",
                         "--window-height=738"};
        expected = withTail(expected, commonMiddle);
        expected.push_back("--video-bit-rate=" + c.bitRate);
        expected = withTail(expected, streamOptions);
        expected.push_back("--window-title=Daverost • Pulpit telefonu (Super+F = pełny ekran)");
        expected = withTail(expected, c.tail);
        EXPECT_EQ(scrcpy::desktopArguments(c.serial, geometry, c.audio, c.fullscreen), expected) << c.serial;
    }
}

TEST(ScrcpyArgumentsTest, SingleAppArgumentsBySizeSwitchTransportAndAudio) {
    struct Case {
        std::string serial;
        bool wide, audio;
        // Three options that don't stand together in the command: the first goes before
        // --render-fit, the other two after --start-app.
        Args size;
        std::string bitRate;
        Args audioArgs;
    };
    // The window is half the display's pixel size in both shapes: 2360x1500 opens as 1180x750 and
    // 860x1640 as 430x820. The bit rate follows the transport as for the desktop, but with 16M by
    // cable and 8M by network.
    const std::vector<Case> cases = {
        {"R5CT123",
         true,
         true,
         {"--new-display=2360x1500/320", "--window-width=1180", "--window-height=750"},
         "16M",
         audioOn},
        {"R5CT123",
         false,
         false,
         {"--new-display=860x1640/320", "--window-width=430", "--window-height=820"},
         "16M",
         audioOff},
        {"10.0.0.2:5555",
         false,
         true,
         {"--new-display=860x1640/320", "--window-width=430", "--window-height=820"},
         "8M",
         audioOn},
    };
    for (const auto& c : cases) {
        Args expected = {"-s",
                         c.serial,
                         c.size[0],
                         "--render-fit=stretched",
                         "--no-vd-system-decorations",
                         "--start-app=+com.samsung.android.calendar",
                         c.size[1],
                         c.size[2]};
        expected = withTail(expected, commonMiddle);
        expected.push_back("--video-bit-rate=" + c.bitRate);
        expected = withTail(expected, streamOptions);
        expected.push_back("--window-title=Kalendarz • Daverost");
        expected = withTail(expected, c.audioArgs);
        EXPECT_EQ(scrcpy::singleAppArguments(c.serial, "com.samsung.android.calendar", "Kalendarz", c.wide,
                                             c.audio),
                  expected);
    }
}

TEST(ScrcpyArgumentsTest, SettingsReadWithTheirDefaults) {
    testing::TemporaryHome home;
    auto& defaults = platform::Defaults::standard();
    // Nothing has been stored yet, so these two reads show the defaults: audio on, wide window
    // off.
    EXPECT_TRUE(scrcpy::audioForwardingEnabled());
    EXPECT_FALSE(scrcpy::wideAppWindowEnabled());
    defaults.setBoolean("daverost_audio_sync", false);
    defaults.setBoolean("daverost_wide_app_window", true);
    EXPECT_FALSE(scrcpy::audioForwardingEnabled());
    EXPECT_TRUE(scrcpy::wideAppWindowEnabled());
    defaults.setString("daverost_audio_sync", "no");  // not a Boolean: counts as missing
    // The string has replaced the false stored under this key, so true can't be left over from
    // before; reading "no" as false would fail here.
    EXPECT_TRUE(scrcpy::audioForwardingEnabled());
}

TEST(ScrcpyArgumentsTest, DisplayIdInToolOutput) {
    // The first complete "(id=digits)" wins, and incomplete ones before it are skipped, as in the
    // row that yields 7. A missing closing bracket gives no id, so a number cut off in mid-output
    // isn't taken for a whole one. Twenty nines don't fit in 64 bits and give no id either, and a
    // chunk with a byte that isn't valid UTF-8 is rejected even though "(id=3)" follows.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"[server] INFO: New display: 2560x1600/410 (id=12)", 12},
        {"(id=5) then (id=6)", 5},
        {"(id=) (id=x) (id=7)", 7},
        {"(id=12", std::nullopt},
        {"no id here", std::nullopt},
        {"", std::nullopt},
        {"(id=99999999999999999999)", std::nullopt},
        {std::string("\xff (id=3)"), std::nullopt},
    };
    for (const auto& [chunk, id] : cases) EXPECT_EQ(scrcpy::displayIdInOutput(chunk), id) << chunk;
}

TEST(PhoneShellLinesTest, LinesAsThePhoneRunsThem) {
    // The lengths catch an accidental edit without repeating the long texts. They agree with the
    // comparison below: the overlay command put in front of the app line is 60 characters long,
    // and 228 + 60 = 288.
    EXPECT_EQ(phoneshell::desktopPreparationLine.size(), 288u);
    EXPECT_EQ(phoneshell::appPreparationLine.size(), 228u);
    EXPECT_EQ(phoneshell::globalCleanupLine.size(), 473u);
    EXPECT_EQ(
        phoneshell::desktopPreparationLine,
        "settings delete global overlay_display_devices 2>/dev/null; " + phoneshell::appPreparationLine);
    // The closing "true" makes the whole line exit with 0 even when a phone lacks one of the
    // commands, since a shell reports the status of the last command in a list.
    EXPECT_EQ(phoneshell::orientationLines(7),
              "wm set-ignore-orientation-request -d 7 true 2>/dev/null; "
              "cmd window set-ignore-orientation-request -d 7 true 2>/dev/null; "
              "wm fixed-to-user-rotation -d 7 enabled 0 2>/dev/null; wm user-rotation -d 7 lock 0 "
              "2>/dev/null; true");
    EXPECT_EQ(phoneshell::displayReleaseLine(12),
              "for i in 1 2 3 4 5; do cmd power set-wakelock release -d 12 SCREEN_BRIGHT_WAKE_LOCK "
              "2>/dev/null; done; "
              "true");
    // The package name is inserted four times without quotes, so it has to be free of shell
    // characters before it gets here.
    EXPECT_EQ(
        phoneshell::compatibilityLine("a.b"),
        "am screen-compat off a.b 2>/dev/null; am compat enable --no-kill FORCE_RESIZE_APP a.b 2>/dev/null; "
        "am compat enable --no-kill OVERRIDE_ANY_ORIENTATION a.b 2>/dev/null; "
        "am compat enable --no-kill OVERRIDE_ENABLE_COMPAT_IGNORE_REQUESTED_ORIENTATION a.b 2>/dev/null; "
        "true");
}

}  // namespace
}  // namespace daverost
