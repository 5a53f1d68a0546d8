#include "RecordingOpener.h"

#include <sys/stat.h>

#include <QString>
#include <QUrl>

#include <fstream>

namespace daverost::testing {

namespace fs = std::filesystem;

namespace {

// The types the app hands to the desktop: received files' folders, the drive, received files and
// pictures, links from the phone.
constexpr const char* openedTypes[] = {
    "inode/directory",
    "text/plain",
    "image/png",
    "image/jpeg",
    "application/octet-stream",
    "application/pdf",
    "x-scheme-handler/http",
    "x-scheme-handler/https",
    "x-scheme-handler/file",
};

constexpr const char* entryName = "daverost-test-opener.desktop";

}  // namespace

RecordingOpener::RecordingOpener(const fs::path& home)
    : bin_(home / "opener-bin"), log_(home / "opener-requests.txt") {
    fs::create_directories(bin_);
    const fs::path script = bin_ / "xdg-open";
    // One argument a line; answers as xdg-open does when the handler started.
    std::ofstream(script) << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> '"
                          << log_.string() << "'\nexit 0\n";
    ::chmod(script.c_str(), 0755);

    const fs::path applications = home / ".local/share/applications";
    fs::create_directories(applications);
    // xdg-mime finds the program only in an unquoted Exec; a path with a space needs the quotes.
    const std::string program =
        script.string().find(' ') == std::string::npos ? script.string() : '"' + script.string() + '"';
    std::ofstream entry(applications / entryName);
    entry << "[Desktop Entry]\nType=Application\nName=Daverost test opener\nNoDisplay=true\nExec=" << program
          << " %U\nMimeType=";
    for (const char* type : openedTypes) entry << type << ';';
    entry << '\n';
    fs::create_directories(home / ".config");
    std::ofstream defaults(home / ".config/mimeapps.list");
    defaults << "[Default Applications]\n";
    for (const char* type : openedTypes) defaults << type << '=' << entryName << '\n';
}

std::vector<std::string> RecordingOpener::requests() const {
    std::vector<std::string> requests;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        const QUrl url(QString::fromStdString(line));
        std::string request = url.isLocalFile() ? url.toLocalFile().toStdString() : line;
        if (request.size() > 1 && request.back() == '/') request.pop_back();
        requests.push_back(request);
    }
    return requests;
}

}  // namespace daverost::testing
