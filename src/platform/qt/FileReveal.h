#pragma once

#include <filesystem>

namespace daverost::platform {

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1
// ShowItems on the session bus); where no file manager answers, opens the file's folder.
// Returns at once; main thread.
void revealInFileManager(const std::filesystem::path& file);

}  // namespace daverost::platform
