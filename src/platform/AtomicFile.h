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

struct RegularFile {
    std::string contents;
    mode_t mode;  // the permission bits
};

enum class Links { follow, refuse };

// A regular file's contents and mode, read without waiting on a writer. Nothing, with errno set,
// when it can't be opened or read, is no regular file (a FIFO, a device, a folder: EINVAL), is
// larger than `maxSize` (EFBIG), or is a symbolic link that `links` refuses (ELOOP).
std::optional<RegularFile> readRegularFile(const std::filesystem::path& path, std::size_t maxSize,
                                           Links links = Links::follow);
// Why readRegularFile gave nothing, from the errno it left, as a log line says it.
std::string regularFileFailure(int error, std::size_t maxSize);

// The whole of a regular file, or nothing when it can't be read or is something else.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Creates the folder and its missing parents, and gives the folder itself `mode`.
bool createDirectoryWithMode(const std::filesystem::path& path, mode_t mode);

}  // namespace daverost::platform
