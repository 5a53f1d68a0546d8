#include "app/DesktopEntryInstaller.h"

#include <sys/stat.h>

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
// file in a remote folder has a URI of another kind, and is not sent).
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

bool writeIfChanged(const DesktopFile& file) {
    struct stat status {};
    const bool sameMode = ::stat(file.path.c_str(), &status) == 0 && (status.st_mode & 07777) == file.mode;
    if (sameMode && platform::readWholeFile(file.path) == file.text) return true;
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
// opens them wherever no default was set. It goes, with its lines in mimeinfo.cache; a cache with
// no line left was only ever ours.
void removeFileTypeHandler(const std::filesystem::path& applications) {
    const std::string id = "daverost-send.desktop";
    const auto entry = applications / id;
    const auto text = platform::readWholeFile(entry);
    if (text && text->find("\nName=Wyślij przez Daverost\n") != std::string::npos &&
        text->find(" --send %F\n") != std::string::npos) {
        std::error_code error;
        if (std::filesystem::remove(entry, error)) platform::log("Daverost", "Usunięto " + entry.string());
    }
    const auto cache = applications / "mimeinfo.cache";
    const auto before = platform::readWholeFile(cache);
    if (!before) return;
    const std::string after = mimeCacheWithoutHandler(*before, id);
    if (after == *before) return;
    bool empty = true;
    std::istringstream lines(after);
    for (std::string line; std::getline(lines, line);)
        empty = empty && (line.empty() || line.starts_with("["));
    std::error_code error;
    if (empty ? std::filesystem::remove(cache, error) : platform::writeFileAtomically(cache, after, 0644))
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
    std::istringstream in(cache);
    std::string text;
    bool inCache = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) inCache = line == "[MIME Cache]";
        const auto equals = line.find('=');
        if (inCache && equals != std::string::npos) {
            std::string handlers;
            bool found = false;
            std::istringstream listed(line.substr(equals + 1));
            for (std::string id; std::getline(listed, id, ';');) {
                if (id == desktopId) {
                    found = true;
                } else if (!id.empty()) {
                    handlers += id + ";";
                }
            }
            if (found && handlers.empty()) continue;
            if (found) line = line.substr(0, equals + 1) + handlers;
        }
        text += line + "\n";
    }
    if (!cache.empty() && cache.back() != '\n' && !text.empty()) text.pop_back();
    return text;
}

bool installDesktopEntry(const std::filesystem::path& executable) {
    bool written = true;
    for (const auto& file : desktopFiles(executable)) written = writeIfChanged(file) && written;
    removeFileTypeHandler(platform::applicationSupportDirectory() / "applications");
    return written;
}

}  // namespace daverost
