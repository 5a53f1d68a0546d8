#include "app/DesktopEntryInstaller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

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

// Any file. Every type but folders descends from application/octet-stream, but GIO's lookup
// follows only the parents a type declares and takes no wildcards: text types all declare
// text/plain and office documents application/zip, while pictures, films, sound and PDFs declare
// none, so their common types are named one by one.
const std::vector<std::string>& sendableTypeList() {
    static const std::vector<std::string> types = {"application/octet-stream",
                                                   "text/plain",
                                                   "application/pdf",
                                                   "application/zip",
                                                   "application/x-tar",
                                                   "application/gzip",
                                                   "application/x-compressed-tar",
                                                   "application/x-7z-compressed",
                                                   "application/vnd.rar",
                                                   "image/jpeg",
                                                   "image/png",
                                                   "image/gif",
                                                   "image/webp",
                                                   "image/heic",
                                                   "image/heif",
                                                   "image/bmp",
                                                   "image/tiff",
                                                   "image/svg+xml",
                                                   "video/mp4",
                                                   "video/quicktime",
                                                   "video/x-matroska",
                                                   "video/webm",
                                                   "video/3gpp",
                                                   "audio/mpeg",
                                                   "audio/mp4",
                                                   "audio/ogg",
                                                   "audio/flac",
                                                   "audio/x-wav"};
    return types;
}

std::string sendableTypes() {
    std::string joined;
    for (const auto& type : sendableTypeList()) joined += type + ";";
    return joined;
}

std::string sendEntryText(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Wyślij przez Daverost\n"
           "Name[en]=Send via Daverost\n"
           "Comment=Wysyła pliki na telefon\n"
           "Comment[en]=Sends the files to the phone\n"
           "Exec=" +
           desktopExecArgument(executable.string()) +
           " --send %F\n"
           "Icon=phone\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           sendableTypes() + "\n";
}

std::string mimeCacheWithHandler(const std::string& cache, const std::string& mimeType,
                                 const std::string& desktopId) {
    const std::string header = "[MIME Cache]";
    const std::string key = mimeType + "=";
    std::vector<std::string> lines;
    std::istringstream in(cache);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto group = std::find(lines.begin(), lines.end(), header);
    if (group == lines.end()) {
        lines.push_back(header);
        group = lines.end() - 1;
    }
    auto line = group + 1;
    while (line != lines.end() && !line->starts_with("[") && !line->starts_with(key)) ++line;
    if (line == lines.end() || !line->starts_with(key)) {
        lines.insert(group + 1, key + desktopId + ";");
    } else {
        std::string handlers = line->substr(key.size());
        std::istringstream listed(handlers);
        bool present = false;
        for (std::string id; std::getline(listed, id, ';');) present = present || id == desktopId;
        if (!present) {
            if (!handlers.empty() && handlers.back() != ';') handlers += ';';
            *line = key + handlers + desktopId + ";";
        }
    }
    std::string text;
    for (const auto& each : lines) text += each + "\n";
    return text;
}

namespace {

bool writeIfChanged(const std::filesystem::path& file, const std::string& text) {
    if (platform::readWholeFile(file) == text) return true;
    if (!platform::writeFileAtomically(file, text, 0644)) {
        platform::log("Daverost",
                      "Nie udało się zapisać wpisu pulpitu " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    platform::log("Daverost", "Wpis pulpitu zapisany: " + file.string());
    return true;
}

}  // namespace

bool installDesktopEntry(const std::filesystem::path& executable) {
    const auto folder = platform::applicationSupportDirectory() / "applications";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto cache = folder / "mimeinfo.cache";
    const bool entries = writeIfChanged(folder / "daverost.desktop", desktopEntryText(executable)) &&
                         writeIfChanged(folder / "daverost-send.desktop", sendEntryText(executable));
    std::string handlers = platform::readWholeFile(cache).value_or("");
    for (const auto& type : sendableTypeList())
        handlers = mimeCacheWithHandler(handlers, type, "daverost-send.desktop");
    return entries && writeIfChanged(cache, handlers);
}

}  // namespace daverost
