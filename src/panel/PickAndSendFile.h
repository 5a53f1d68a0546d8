#pragma once

#include <filesystem>
#include <functional>

namespace daverost::panel {

// The file chooser for sending: several files (no folders) under "Wyślij na telefon"; each
// chosen file goes to `send`, in the chooser's order. Nothing happens when it is dismissed.
void pickAndSendFileToPhone(const std::function<void(const std::filesystem::path&)>& send);

}  // namespace daverost::panel
