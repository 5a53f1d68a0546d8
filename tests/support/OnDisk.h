#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"

namespace daverost::testing {

// What stands at `path`, to tell whether a test left it as it was: "missing", "fifo", "folder",
// a regular file's contents, or for one larger than `largeSize` its size and inode.
inline std::string onDisk(const std::filesystem::path& path, std::size_t largeSize = 4 << 20) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISDIR(info.st_mode)) return "folder";
    if (static_cast<std::size_t>(info.st_size) > largeSize)
        return "size " + std::to_string(info.st_size) + ", inode " + std::to_string(info.st_ino);
    const auto file = platform::readRegularFile(path, largeSize, platform::Links::refuse);
    return file ? file->contents : "unreadable";
}

}  // namespace daverost::testing
