#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace daverost::platform {

// Hands links and files to the desktop: the user's default handler for a URL, and the file
// manager for a file. Main thread only. The application gives its services the Qt-backed one;
// without one they use a RecordingUrlOpener, which opens nothing.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;

    // False when no handler could be started (no browser or opener found, or it didn't start);
    // whether a started handler then shows it is not known.
    virtual bool open(const std::string& url) = 0;
    // Shows the file selected in the file manager (its folder where selecting is not offered);
    // false when neither could be done.
    virtual bool reveal(const std::filesystem::path& file) = 0;
};

// Opens nothing; remembers what it was asked to open, and answers `succeeds`.
class RecordingUrlOpener : public UrlOpener {
  public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return succeeds;
    }
    bool reveal(const std::filesystem::path& file) override {
        revealed.push_back(file);
        return succeeds;
    }

    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    bool succeeds = true;
};

}  // namespace daverost::platform
