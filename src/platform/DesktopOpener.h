#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace daverost::platform {

// The first executable of that name in the folders of PATH, as a shell (and Qt) finds it.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

// How long a started opener is given to answer before it counts as showing what it was given.
inline constexpr std::chrono::milliseconds desktopOpenerAnswerTime{3000};

// Hands a file, folder or URL to the desktop's opener (xdg-open, found on PATH) from the work
// pool; `done`, when given, learns on the main thread whether it was shown: the opener ended
// with status 0, or still runs after `answerTime` (the handler it waits on is up). Not found,
// not started, or ended otherwise (3: no handler, 4: the handler failed) is not shown.
void openWithDesktop(const std::string& target, std::function<void(bool shown)> done,
                     std::chrono::milliseconds answerTime = desktopOpenerAnswerTime);

}  // namespace daverost::platform
