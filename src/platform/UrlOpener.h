#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daverost::platform {

// Hands links and files to the desktop: the user's default handler for a URL, and the file
// manager for a file. Main thread only. The answer comes later, on the main thread, once the
// desktop has answered. The application gives its services the Qt-backed one; without one they
// use a RecordingUrlOpener, which opens nothing.
class UrlOpener {
  public:
    using Done = std::function<void(bool shown)>;
    virtual ~UrlOpener() = default;

    // `done` (when given) learns whether a handler took the URL: false when none was found or it
    // failed.
    virtual void open(const std::string& url, Done done) = 0;
    // Shows the file selected in the file manager (its folder where selecting is not offered);
    // `done` learns whether either was done.
    virtual void reveal(const std::filesystem::path& file, Done done) = 0;
};

// Opens nothing; remembers what it was asked to open, and answers `succeeds` at once, or, while
// `holdsAnswers`, only when `answerHeld` is called (a desktop slow to answer).
class RecordingUrlOpener : public UrlOpener {
  public:
    void open(const std::string& url, Done done) override {
        opened.push_back(url);
        settle(std::move(done));
    }
    void reveal(const std::filesystem::path& file, Done done) override {
        revealed.push_back(file);
        settle(std::move(done));
    }
    // Answers every held request, oldest first.
    void answerHeld(bool shown) {
        auto waiting = std::move(held);
        held.clear();
        for (auto& done : waiting)
            if (done) done(shown);
    }

    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    bool succeeds = true;
    bool holdsAnswers = false;
    std::vector<Done> held;

  private:
    void settle(Done done) {
        if (holdsAnswers) return held.push_back(std::move(done));
        if (done) done(succeeds);
    }
};

}  // namespace daverost::platform
