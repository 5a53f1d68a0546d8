#include "app/DesktopEntryInstaller.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "usb/AdbOutput.h"

namespace daverost {

namespace {

// A key file's string value: backslashes and line breaks escaped.
std::string keyFileString(const std::string& text) {
    std::string value;
    for (const char c : text) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else if (c == '\r') {
            value += "\\r";
        } else {
            value += c;
        }
    }
    return value;
}

// Field codes start with a percent sign; a literal one is doubled.
std::string percentsDoubled(const std::string& text) {
    std::string doubled;
    for (const char c : text) {
        if (c == '%') doubled += '%';
        doubled += c;
    }
    return doubled;
}

// Nautilus and Caja run a script with the selected files as its arguments, named relative to
// the folder they run it in. Made absolute, no name can pass for an option of the program.
std::string sendScriptText(const std::filesystem::path& executable) {
    return "#!/bin/sh\n"
           "for file do\n"
           "    case $file in\n"
           "    /*) ;;\n"
           "    *) file=$PWD/$file ;;\n"
           "    esac\n"
           "    set -- \"$@\" \"$file\"\n"
           "    shift\n"
           "done\n"
           "exec " +
           adb::quotedForDeviceShell(executable.string()) + " --send \"$@\"\n";
}

// A KIO service menu, read by Dolphin and the other KDE programs; all/allfiles is every file but
// no folder.
std::string serviceMenuText(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "MimeType=all/allfiles;\n"
           "Actions=send-files;\n"
           "\n"
           "[Desktop Action send-files]\n"
           "Name=Wyślij przez Daverost\n"
           "Name[en]=Send via Daverost\n"
           "Icon=phone\n"
           "Exec=" +
           desktopExecArgument(executable.string()) + " --send %F\n";
}

// Nemo splits its Exec line as the shell does. Before 5.6 it puts each name in as it is, or
// enclosed in the quotes Quote names, escaping nothing inside them (EscapeSpaces escapes spaces
// alone), so a name holding a space or a quote came apart; 5.6 quotes each name itself whatever
// these keys say. A file URI has none of a space, quote, backslash or line break, so in double
// quotes it arrives whole in every version; the program reads it back as the file's path (a
// file in a remote folder, whose URI is of another kind, by its gvfs path when it has one).
std::string nemoActionText(const std::filesystem::path& executable) {
    return "[Nemo Action]\n"
           "Name=Wyślij przez Daverost\n"
           "Name[en]=Send via Daverost\n"
           "Comment=Wysyła pliki na telefon\n"
           "Comment[en]=Sends the files to the phone\n"
           "Exec=" +
           keyFileString(percentsDoubled(adb::quotedForDeviceShell(executable.string()))) +
           " --send %U\n"
           "Quote=double\n"
           "Icon-Name=phone\n"
           "Selection=notnone\n"
           "Extensions=nodirs;\n";
}

// A file in the user's folders is read only when it is a regular file within this size: a FIFO
// left there must not hold up the start, nor a huge file slow it down.
constexpr std::size_t kMimeCacheMaxSize = 8 << 20;
constexpr std::size_t kOldEntryMaxSize = 64 << 10;

bool writeIfChanged(const DesktopFile& file) {
    const auto present = platform::readRegularFile(file.path, file.text.size());
    if (present && present->mode == file.mode && present->contents == file.text) return true;
    std::error_code error;
    std::filesystem::create_directories(file.path.parent_path(), error);
    if (!platform::writeFileAtomically(file.path, file.text, file.mode)) {
        platform::log("Daverost", "Nie udało się zapisać wpisu pulpitu " + file.path.string() + ": " +
                                      std::strerror(errno));
        return false;
    }
    platform::log("Daverost", "Wpis pulpitu zapisany: " + file.path.string());
    return true;
}

// Earlier versions listed daverost-send.desktop for file types, which made it the program that
// opens them wherever no default was set. Ours goes, with its lines in mimeinfo.cache; a cache
// with no line left was only ever ours. An entry of that name that isn't ours (another text, a
// link, anything but a regular file) stays, and so do the cache's lines naming it.
void removeFileTypeHandler(const std::filesystem::path& applications) {
    const std::string id = "daverost-send.desktop";
    const auto entry = applications / id;
    std::error_code error;
    if (std::filesystem::symlink_status(entry, error).type() != std::filesystem::file_type::not_found) {
        const auto text = platform::readRegularFile(entry, kOldEntryMaxSize, platform::Links::refuse);
        const bool ours = text &&
                          text->contents.find("\nName=Wyślij przez Daverost\n") != std::string::npos &&
                          text->contents.find(" --send %F\n") != std::string::npos;
        if (!ours || !std::filesystem::remove(entry, error)) return;
        platform::log("Daverost", "Usunięto " + entry.string());
    }
    const auto cache = applications / "mimeinfo.cache";
    const auto before = platform::readRegularFile(cache, kMimeCacheMaxSize, platform::Links::refuse);
    if (!before) {
        if (errno == EFBIG) platform::log("Daverost", "Pominięto zbyt duży plik " + cache.string());
        return;
    }
    const std::string after = mimeCacheWithoutHandler(before->contents, id);
    if (after == before->contents) return;
    bool empty = true;
    std::istringstream lines(after);
    for (std::string line; std::getline(lines, line);)
        empty = empty && (line.empty() || line == "\r" || line.starts_with("["));
    if (empty ? std::filesystem::remove(cache, error)
              : platform::writeFileAtomically(cache, after, before->mode))
        platform::log("Daverost", "Usunięto " + id + " z " + cache.string());
}

}  // namespace

std::string desktopExecArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return keyFileString(percentsDoubled(quoted));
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

std::vector<DesktopFile> desktopFiles(const std::filesystem::path& executable) {
    const auto data = platform::applicationSupportDirectory();
    const auto script = sendScriptText(executable);
    const auto serviceMenu = serviceMenuText(executable);
    // KIO runs a service menu from the user's folders only when it is executable; KDE Frameworks 5
    // before 5.85 look for it in kservices5 alone, and later ones list a file name once.
    return {
        {data / "applications" / "daverost.desktop", desktopEntryText(executable), 0644},
        {data / "nautilus" / "scripts" / "Wyślij przez Daverost", script, 0755},
        {platform::configDirectory() / "caja" / "scripts" / "Wyślij przez Daverost", script, 0755},
        {data / "kio" / "servicemenus" / "daverost-send.desktop", serviceMenu, 0755},
        {data / "kservices5" / "ServiceMenus" / "daverost-send.desktop", serviceMenu, 0755},
        {data / "nemo" / "actions" / "daverost-send.nemo_action", nemoActionText(executable), 0644},
    };
}

std::string mimeCacheWithoutHandler(const std::string& cache, const std::string& desktopId) {
    std::string text;
    bool inCache = false;
    for (std::size_t start = 0; start < cache.size();) {
        const auto newline = cache.find('\n', start);
        const std::size_t next = newline == std::string::npos ? cache.size() : newline + 1;
        const std::string_view line(cache.data() + start, next - start);
        start = next;
        // Without its ending, "\n" or "\r\n".
        std::string_view body = line;
        if (body.ends_with('\n')) body.remove_suffix(1);
        if (body.ends_with('\r')) body.remove_suffix(1);
        if (body.starts_with("[")) inCache = body == "[MIME Cache]";
        const auto equals = body.find('=');
        if (!inCache || equals == std::string_view::npos) {
            text += line;
            continue;
        }
        // The handlers, each ended by ";" (the last one may not be): ours go with their ";".
        std::string handlers;
        bool found = false, othersLeft = false;
        const std::string_view listed = body.substr(equals + 1);
        for (std::size_t at = 0; at < listed.size();) {
            const auto semicolon = listed.find(';', at);
            const std::size_t end = semicolon == std::string_view::npos ? listed.size() : semicolon + 1;
            const std::string_view handler = listed.substr(at, end - at);
            at = end;
            const std::string_view id =
                handler.ends_with(';') ? handler.substr(0, handler.size() - 1) : handler;
            if (id == desktopId) {
                found = true;
                continue;
            }
            othersLeft = othersLeft || !id.empty();
            handlers += handler;
        }
        if (!found) {
            text += line;
        } else if (othersLeft) {
            text +=
                std::string(body.substr(0, equals + 1)) + handlers + std::string(line.substr(body.size()));
        }
    }
    return text;
}

bool installDesktopEntry(const std::filesystem::path& executable) {
    bool written = true;
    for (const auto& file : desktopFiles(executable)) written = writeIfChanged(file) && written;
    removeFileTypeHandler(platform::applicationSupportDirectory() / "applications");
    return written;
}

}  // namespace daverost
