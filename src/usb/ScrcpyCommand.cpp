/*
 * Turns a chosen phone, a window geometry and the settings into argument lists and environment
 * entries for scrcpy, and reads back the virtual display id that scrcpy prints. The desktop and
 * single-app builders begin with their own display and window options, then share the helpers for
 * input, stream and audio, so a change in a helper reaches both kinds of window. The builders
 * don't read the settings themselves: the caller passes the values in.
 */
#include "usb/ScrcpyCommand.h"

#include <charconv>

#include "platform/Defaults.h"
#include "usb/AdbOutput.h"

namespace daverost::scrcpy {

namespace {

void appendCommon(std::vector<std::string>& args) {
    // The four letters before the colon bind the right, middle, fourth and fifth mouse button to
    // back, home, app switch and notifications; the pluses pass the same buttons on as plain
    // clicks while Shift is held.
    for (const char* argument : {"--turn-screen-off", "--mouse=sdk", "--mouse-bind=bhsn:++++",
                                 "--no-mouse-hover", "--keyboard=sdk", "--push-target=/sdcard/Download/"}) {
        args.emplace_back(argument);
    }
}

void appendStreamOptions(std::vector<std::string>& args) {
    args.emplace_back("--max-fps=60");
    // B-frames would make the decoder wait for later frames, so their maximum is 0 to keep the
    // delay short.
    args.emplace_back("--video-codec-options=low-latency=1,priority=0,max-bframes=0");
    args.emplace_back("--stay-awake");
}

void appendAudio(std::vector<std::string>& args, bool audio) {
    if (audio) {
        args.emplace_back("--audio-codec=aac");
        args.emplace_back("--audio-bit-rate=128K");
    } else {
        args.emplace_back("--no-audio");
    }
}

}  // namespace

bool audioForwardingEnabled() {
    return platform::Defaults::standard().boolean("daverost_audio_sync").value_or(true);
}

bool wideAppWindowEnabled() {
    return platform::Defaults::standard().boolean("daverost_wide_app_window").value_or(false);
}

std::vector<std::string> desktopArguments(const std::string& serial, const DesktopGeometry& geometry,
                                          bool audio, bool fullscreen) {
    std::vector<std::string> args{"-s",
                                  serial,
                                  "--new-display=" + geometry.displaySpecification(),
                                  "--render-fit=stretched",
                                  "--no-vd-system-decorations",
                                  std::string("--start-app=+") + desktopActivity,
                                  "--window-width=" + std::to_string(geometry.winW),
                                  "--window-height=" + std::to_string(geometry.winH)};
    appendCommon(args);
    // Wi-Fi gets half the bit rate of a cable, here and in singleAppArguments (8M against 16M).
    args.push_back(std::string("--video-bit-rate=") + (adb::isWifiSerial(serial) ? "12M" : "24M"));
    appendStreamOptions(args);
    // scrcpy's own shortcut modifier on Linux is left Alt or left Super; the dock names Super too.
    args.emplace_back("--window-title=Daverost • Pulpit telefonu (Super+F = pełny ekran)");
    appendAudio(args, audio);
    if (fullscreen) args.emplace_back("--fullscreen");
    return args;
}

std::vector<std::string> singleAppArguments(const std::string& serial, const std::string& packageName,
                                            const std::string& appName, bool wide, bool audio) {
    // The display has twice the window's pixels each way: 2360x1500 for 1180x750, 860x1640 for
    // 430x820. Equal proportions matter because --render-fit=stretched fills the window without
    // keeping the aspect ratio, so change both sizes together.
    std::vector<std::string> args{"-s",
                                  serial,
                                  std::string("--new-display=") + (wide ? "2360x1500/320" : "860x1640/320"),
                                  "--render-fit=stretched",
                                  "--no-vd-system-decorations",
                                  "--start-app=+" + packageName,
                                  wide ? "--window-width=1180" : "--window-width=430",
                                  wide ? "--window-height=750" : "--window-height=820"};
    appendCommon(args);
    args.push_back(std::string("--video-bit-rate=") + (adb::isWifiSerial(serial) ? "8M" : "16M"));
    appendStreamOptions(args);
    args.push_back("--window-title=" + appName + " • Daverost");
    appendAudio(args, audio);
    return args;
}

std::map<std::string, std::string> environmentEntries(const std::string& adbPath,
                                                      const std::string& serverPath) {
    return {{"ADB", adbPath}, {"SCRCPY_SERVER_PATH", serverPath}};
}

std::optional<std::int64_t> displayIdInOutput(std::string_view chunk) {
    if (chunk.empty() || !adb::isValidUtf8(chunk)) return std::nullopt;
    // Digits count when a ")" closes them: in "(id=) (id=7)" the first match has no digits, the
    // search moves on and 7 is returned. An unclosed "(id=12" at the end of the text gives
    // nothing.
    for (std::size_t at = chunk.find("(id="); at != std::string_view::npos; at = chunk.find("(id=", at + 1)) {
        const std::size_t digits = at + 4;
        std::size_t end = digits;
        while (end < chunk.size() && chunk[end] >= '0' && chunk[end] <= '9') ++end;
        if (end == digits || end >= chunk.size() || chunk[end] != ')') continue;
        std::int64_t id = 0;
        const auto [ptr, error] = std::from_chars(chunk.data() + digits, chunk.data() + end, id);
        // A closed number that overflows 64 bits ends the search instead of moving on to a later
        // match.
        if (error != std::errc() || ptr != chunk.data() + end) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

}  // namespace daverost::scrcpy
