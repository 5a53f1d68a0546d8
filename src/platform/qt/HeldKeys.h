#pragma once

#include <optional>

namespace daverost::platform {

// Whether the X server has Escape down now (a hand on it, or a tool that pressed it and lost the
// release): nullopt where there is no X server to ask.
std::optional<bool> escapeHeldInServer();

}  // namespace daverost::platform
