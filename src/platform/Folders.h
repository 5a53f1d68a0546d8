#pragma once

#include <filesystem>

namespace daverost::platform {

// The user's folders, read from the environment on every call so tests can point them elsewhere.
std::filesystem::path homeDirectory();
std::filesystem::path configDirectory();              // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path applicationSupportDirectory();  // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path downloadsDirectory();           // XDG_DOWNLOAD_DIR, else ~/Downloads
std::filesystem::path desktopDirectory();             // XDG_DESKTOP_DIR, else ~/Desktop

}  // namespace daverost::platform
