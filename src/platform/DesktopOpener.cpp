/*
 * Finds an executable on PATH and uses that search to start the desktop's opener in the
 * background. Cheap refusals are decided on the calling thread, while the search, start and wait
 * run on a pool worker. Each outcome goes through one answer callback, which posts to the main
 * queue, so the caller's function isn't run directly from either place.
 */
#include "platform/DesktopOpener.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Subprocess.h"
#include "platform/WorkQueue.h"

namespace daverost::platform {

std::optional<std::filesystem::path> findOnPath(const std::string& name) {
    // A name with a slash would escape the folder it is joined to.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    // Takes one folder off the front per round: "/usr/bin::/bin" gives "/usr/bin", an empty entry
    // that is skipped, then "/bin".
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        if (folder.empty()) continue;  // the working folder is never searched
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

void openWithDesktop(const std::string& target, std::function<void(bool shown)> done,
                     std::chrono::milliseconds answerTime) {
    auto answer = [done = std::move(done)](bool shown) {
        if (done) postToMain([done, shown] { done(shown); });
    };
    // An argument starting with '-' would be read as an option.
    if (target.empty() || target.front() == '-') return answer(false);
    WorkPool::global().async([target, answerTime, answer = std::move(answer)] {
        const auto opener = findOnPath("xdg-open");
        if (!opener) {
            log("DesktopOpener", "Brak xdg-open w PATH");
            return answer(false);
        }
        ProcessOptions quiet;
        quiet.input = ProcessOptions::Input::null;
        quiet.output = ProcessOptions::Output::null;
        quiet.error = ProcessOptions::Error::null;
        std::string error;
        const auto process = Subprocess::spawn(*opener, {target}, quiet, &error);
        if (!process) {
            logf("DesktopOpener", "xdg-open się nie uruchomił: %s", error.c_str());
            return answer(false);
        }
        // An empty status means the opener was still running when the time ran out, which counts
        // as shown.
        const auto status = process->wait(answerTime);
        if (status && *status != 0) logf("DesktopOpener", "xdg-open zakończył się kodem %d", *status);
        answer(!status || *status == 0);
        // A handler the opener waits on lives as long as the user keeps it; ending the opener
        // would end it.
        if (!status) process->waitForever();
    });
}

}  // namespace daverost::platform
