#include "drive/DavfsDaemon.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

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

bool waitGone(pid_t pid, const std::string& mountPoint, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (isDaemonOf(pid, mountPoint)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace

std::optional<pid_t> DavfsDaemon::serving(const std::string& mountPoint,
                                          const std::filesystem::path& folder) {
    // davfs2 names the file after the mount point's real path.
    std::error_code ignored;
    const std::string real = std::filesystem::weakly_canonical(mountPoint, ignored).string();
    std::string text = readAll(folder / pidFileName(mountPoint));
    if (text.empty() && !real.empty()) text = readAll(folder / pidFileName(real));
    pid_t pid = 0;
    for (const char c : text) {
        if (c == '\n') break;
        if (c < '0' || c > '9' || pid > 4'000'000) return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 1 || !isDaemonOf(pid, mountPoint)) return std::nullopt;
    return pid;
}

bool DavfsDaemon::end(const std::string& mountPoint, const std::filesystem::path& folder) {
    const auto pid = serving(mountPoint, folder);
    if (!pid) return true;
    ::kill(*pid, SIGTERM);
    if (waitGone(*pid, mountPoint, 2s)) return true;
    ::kill(*pid, SIGKILL);
    return waitGone(*pid, mountPoint, 2s);
}

}  // namespace daverost
