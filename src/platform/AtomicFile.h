#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace daverost::platform {

// Writes `contents` to a new file beside `path` with `mode`, syncs it and renames it into place,
// so readers see the old contents or the new, never a part. False (with errno set) on failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode);

// The whole file, or nothing when it can't be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Creates the folder and its missing parents, and gives the folder itself `mode`.
bool createDirectoryWithMode(const std::filesystem::path& path, mode_t mode);

}  // namespace daverost::platform
