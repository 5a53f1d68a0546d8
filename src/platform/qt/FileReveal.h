#pragma once

#include <filesystem>
#include <functional>

namespace daverost::platform {

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1
// ShowItems on the session bus); where no file manager answers, opens the file's folder.
// Returns at once; `done` (when given) learns later, on the main thread, whether either was done.
void revealInFileManager(const std::filesystem::path& file, std::function<void(bool shown)> done = {});

}  // namespace daverost::platform
