#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace daverost {

// The system's mount table (/proc/self/mountinfo): the mount points, as the kernel lists them.
class MountTable {
  public:
    struct Entry {
        int id = 0;          // the kernel's mount id
        std::string point;   // escapes decoded
        std::string source;  // the device, or a network file system's URL; escapes decoded
    };
    static std::vector<Entry> entries(const std::filesystem::path& source = "/proc/self/mountinfo");
    // The mount-point paths, escapes (\040 for a space…) decoded. Empty when unreadable.
    static std::vector<std::string> mountPoints(const std::filesystem::path& source = "/proc/self/mountinfo");
    // True when some mount point equals `path` exactly (a trailing "/" makes a difference).
    static bool isPathMountedInSystem(const std::string& path);
};

}  // namespace daverost
