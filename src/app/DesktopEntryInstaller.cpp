#include "app/DesktopEntryInstaller.h"

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Log.h"

namespace daverost {

std::string desktopExecArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // A field code's percent sign is doubled; the string value escapes backslashes once more.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

std::string desktopEntryText(const std::filesystem::path& executable) {
    const std::string exec = desktopExecArgument(executable.string());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Daverost\n"
           "Comment=Łączy komputer z telefonem z systemem Android\n"
           "Comment[en]=Links the computer with an Android phone\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=phone\n"
           "Terminal=false\n"
           "Categories=Utility;Network;\n"
           "StartupNotify=false\n"
           "Actions=send-files;\n"
           "\n"
           "[Desktop Action send-files]\n"
           "Name=Wyślij przez Daverost\n"
           "Name[en]=Send via Daverost\n"
           "Exec=" +
           exec + " --send %F\n";
}

bool installDesktopEntry(const std::filesystem::path& executable) {
    const auto folder = platform::applicationSupportDirectory() / "applications";
    const auto file = folder / "daverost.desktop";
    const std::string text = desktopEntryText(executable);
    if (platform::readWholeFile(file) == text) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!platform::writeFileAtomically(file, text, 0644)) {
        platform::log("Daverost",
                      "Nie udało się zapisać wpisu pulpitu " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    platform::log("Daverost", "Wpis pulpitu zapisany: " + file.string());
    return true;
}

}  // namespace daverost
