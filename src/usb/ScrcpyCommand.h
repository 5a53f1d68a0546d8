#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usb/DesktopGeometry.h"

namespace daverost::scrcpy {

inline constexpr const char* desktopActivity = "com.quorvane.app/.ui.DesktopHomeActivity";

// The audio setting: "daverost_audio_sync", true when missing or not a Boolean.
bool audioForwardingEnabled();
// The window size setting: "daverost_wide_app_window", false when missing.
bool wideAppWindowEnabled();

std::vector<std::string> desktopArguments(const std::string& serial, const DesktopGeometry& geometry,
                                          bool audio, bool fullscreen);
std::vector<std::string> singleAppArguments(const std::string& serial, const std::string& packageName,
                                            const std::string& appName, bool wide, bool audio);

// The tool's own environment entries, set over the application's environment. scrcpy takes
// adb from "ADB" and its server from "SCRCPY_SERVER_PATH".
std::map<std::string, std::string> environmentEntries(const std::string& adbPath,
                                                      const std::string& serverPath);

// The virtual display id that scrcpy reports as "(id=N)" in a chunk of its output: the first
// such text of the chunk; nothing when the chunk is not UTF-8, has none or the number is too big.
std::optional<std::int64_t> displayIdInOutput(std::string_view chunk);

}  // namespace daverost::scrcpy
