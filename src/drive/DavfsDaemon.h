#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace daverost {

// The mount.davfs daemon that serves one mount point, found through the pid file davfs2 keeps
// for it ("/var/run/mount.davfs/home-anna-Daverost-Pixel 7.pid" for "/home/anna/Daverost/Pixel 7").
class DavfsDaemon {
  public:
    static constexpr const char* pidFolder = "/var/run/mount.davfs";

    // The daemon running for `mountPoint`: its pid file names a live mount.davfs whose command
    // line names the mount point (so a reused pid is never taken for it).
    static std::optional<pid_t> serving(const std::string& mountPoint,
                                        const std::filesystem::path& folder = pidFolder);
    // Ends the daemon of `mountPoint`, if one runs: asked first, then killed when it lingers
    // (after a lazy unmount it waits for whatever still holds the detached mount). True when
    // none runs any more.
    static bool end(const std::string& mountPoint, const std::filesystem::path& folder = pidFolder);
};

}  // namespace daverost
