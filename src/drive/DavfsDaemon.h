#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace daverost {

// The mount.davfs daemon that serves one mount point, found through the pid file davfs2 keeps
// for it ("/var/run/mount.davfs/home-anna-Daverost-Pixel 7.pid" for "/home/anna/Daverost/Pixel 7").
//
// mount.davfs refuses a mount point whose pid file exists ("found PID file …"), whatever process
// it names; the daemon removes the file only when it ends of itself. After a lazy unmount it lives
// on while anything still holds the detached mount, and SIGTERM only makes it try to unmount
// again, so ending it means killing it, and then its pid file has to go too.
class DavfsDaemon {
  public:
    static constexpr const char* pidFolder = "/var/run/mount.davfs";

    // The daemon running for `mountPoint`: its pid file names a live mount.davfs whose command
    // line names the mount point (so a reused pid is never taken for it).
    static std::optional<pid_t> serving(const std::string& mountPoint,
                                        const std::filesystem::path& folder = pidFolder);
    // Ends the daemon of `mountPoint`, if one runs. Still mounted there, it is asked first (it
    // then detaches the mount itself); one that lingers is killed, and its pid file is removed
    // when it still names that daemon. True when none runs any more.
    static bool end(const std::string& mountPoint, const std::filesystem::path& folder = pidFolder);
};

}  // namespace daverost
