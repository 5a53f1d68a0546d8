#include "drive/DavfsDaemon.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "drive/MountTable.h"

namespace daverost {

namespace {

using namespace std::chrono_literals;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// davfs2's name for a mount point's pid file: the path with "/" as "-", the leading one dropped.
std::string pidFileName(std::string mountPoint) {
    std::replace(mountPoint.begin(), mountPoint.end(), '/', '-');
    if (mountPoint.starts_with('-')) mountPoint.erase(0, 1);
    return mountPoint + ".pid";
}

// The pid a pid file names; nothing for a missing or malformed file.
std::optional<pid_t> pidIn(const std::filesystem::path& file) {
    const std::string text = readAll(file);
    pid_t pid = 0;
    for (const char c : text) {
        if (c == '\n') break;
        if (c < '0' || c > '9' || pid > 4'000'000) return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 1) return std::nullopt;
    return pid;
}

// The pid file davfs2 keeps for `mountPoint`, named after the mount point's real path.
std::filesystem::path pidFileOf(const std::string& mountPoint, const std::filesystem::path& folder) {
    const auto given = folder / pidFileName(mountPoint);
    std::error_code error;
    if (std::filesystem::exists(given, error)) return given;
    const std::string real = std::filesystem::weakly_canonical(mountPoint, error).string();
    return error || real.empty() ? given : folder / pidFileName(real);
}

// Whether `pid` is a live mount.davfs given `mountPoint` (a zombie's command line is empty).
bool isDaemonOf(pid_t pid, const std::string& mountPoint) {
    const std::string command = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::size_t start = 0;
    bool isDavfs = false;
    bool namesPoint = false;
    while (start < command.size()) {
        std::size_t end = command.find('\0', start);
        if (end == std::string::npos) end = command.size();
        const std::string_view argument(command.data() + start, end - start);
        // The program's own name: "notmount.davfs" is another program.
        if (start == 0) isDavfs = argument.substr(argument.rfind('/') + 1) == "mount.davfs";
        namesPoint = namesPoint || argument == mountPoint;
        start = end + 1;
    }
    return isDavfs && namesPoint;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace

std::optional<pid_t> DavfsDaemon::serving(const std::string& mountPoint,
                                          const std::filesystem::path& folder) {
    const auto pid = pidIn(pidFileOf(mountPoint, folder));
    if (!pid || !isDaemonOf(*pid, mountPoint)) return std::nullopt;
    return pid;
}

bool DavfsDaemon::end(const std::string& mountPoint, const std::filesystem::path& folder) {
    const auto file = pidFileOf(mountPoint, folder);
    const auto pid = pidIn(file);
    if (!pid || !isDaemonOf(*pid, mountPoint)) return true;
    const auto gone = [&] { return !isDaemonOf(*pid, mountPoint); };
    if (MountTable::isPathMountedInSystem(mountPoint)) {
        ::kill(*pid, SIGTERM);
        const auto detached = [&] { return gone() || !MountTable::isPathMountedInSystem(mountPoint); };
        if (!waitUntil(detached, 2s)) return gone();
    }
    // Detached and held by nothing, it ends of itself (pid file and all) once its work is done.
    if (waitUntil(gone, 1s)) return true;
    ::kill(*pid, SIGKILL);
    if (!waitUntil(gone, 2s)) return false;
    // Read again just before: a file another daemon wrote since names another pid.
    if (pidIn(file) == pid) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return true;
}

}  // namespace daverost
