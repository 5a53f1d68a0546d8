/*
 * Works out the user's folders from environment variables, with fixed names under the home folder
 * as the fallback. The download and desktop folders come from a file in the config folder, so they
 * depend on both the home and config lookups.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace daverost::platform {

namespace fs = std::filesystem;

namespace {

fs::path fromEnvironment(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    // Relative values are invalid under the XDG rules and are ignored.
    if (value && *value == '/') return value;
    return fallback;
}

// Reads NAME="..." from ~/.config/user-dirs.dirs, the file xdg-user-dirs maintains.
fs::path userDirectory(const std::string& name, const char* fallbackName) {
    const fs::path home = homeDirectory();
    std::ifstream file(configDirectory() / "user-dirs.dirs");
    std::string line;
    const std::string prefix = name + "=\"";
    while (std::getline(file, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        // The last quote closes the value. In a line that stops after the opening quote, that
        // quote is the last one and lies before the prefix's end, so the line is skipped.
        const auto end = line.rfind('"');
        if (end == std::string::npos || end < prefix.size()) continue;
        std::string value = line.substr(prefix.size(), end - prefix.size());
        if (value.rfind("$HOME", 0) == 0) {
            // Drops the five characters of $HOME: with home /home/u, "$HOME/Pobrane" becomes
            // /home/u/Pobrane.
            value = home.string() + value.substr(5);
        }
        // A relative value, or one equal to home itself, is passed over and the search goes on to
        // later lines.
        if (!value.empty() && value[0] == '/' && fs::path(value) != home) return value;
    }
    return home / fallbackName;
}

}  // namespace

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

fs::path configDirectory() {
    return fromEnvironment("XDG_CONFIG_HOME", homeDirectory() / ".config");
}

fs::path applicationSupportDirectory() {
    return fromEnvironment("XDG_DATA_HOME", homeDirectory() / ".local" / "share");
}

fs::path downloadsDirectory() {
    return userDirectory("XDG_DOWNLOAD_DIR", "Downloads");
}

fs::path desktopDirectory() {
    return userDirectory("XDG_DESKTOP_DIR", "Desktop");
}

}  // namespace daverost::platform
