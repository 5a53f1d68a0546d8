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

    // False when the desktop could not be asked; whether a handler took it is not known.
    virtual bool open(const std::string& url) = 0;
    // Shows the file selected in the file manager (its folder where selecting is not offered).
    virtual bool reveal(const std::filesystem::path& file) = 0;
};

// Opens nothing; remembers what it was asked to open.
class RecordingUrlOpener : public UrlOpener {
  public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    bool reveal(const std::filesystem::path& file) override {
        revealed.push_back(file);
        return true;
    }

    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
};

}  // namespace daverost::platform
