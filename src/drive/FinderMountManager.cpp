#include "drive/FinderMountManager.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

#include "drive/BridgeRules.h"
#include "drive/DavfsDaemon.h"
#include "drive/LocalhostBridge.h"
#include "drive/MountErrors.h"
#include "drive/MountFolder.h"
#include "drive/MountIds.h"
#include "drive/MountNames.h"
#include "drive/MountTable.h"
#include "link/AppStateServices.h"
#include "link/ServiceError.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopOpener.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/MainThreadRead.h"
#include "platform/SharedInstance.h"
#include "platform/Subprocess.h"
#include "platform/WorkQueue.h"

namespace daverost {

namespace {

using namespace std::chrono_literals;

constexpr auto toolTimeout = 60s;
constexpr auto probeTimeout = 15s;

platform::ProcessOptions quietInput() {
    platform::ProcessOptions options;
    options.input = platform::ProcessOptions::Input::null;
    return options;
}

// Tells whether the traffic through the bridge still moves.
class TrafficWatch {
  public:
    TrafficWatch(const LocalhostBridge& bridge, std::chrono::milliseconds stallLimit)
        : bridge_(bridge), stallLimit_(stallLimit), mark_(bridge.trafficMark()) {}
    // True once nothing has moved for the stall limit.
    bool stalled() {
        const auto now = std::chrono::steady_clock::now();
        if (const auto mark = bridge_.trafficMark(); mark != mark_) {
            mark_ = mark;
            moved_ = now;
        }
        return now - moved_ > stallLimit_;
    }

  private:
    const LocalhostBridge& bridge_;
    std::chrono::milliseconds stallLimit_;
    std::uint64_t mark_;
    std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
};

// Runs a tool to its end while the bridge's traffic moves; true when it ended with status 0.
bool runWhileMoving(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                    TrafficWatch& watch) {
    platform::ProcessOptions options = quietInput();
    options.output = platform::ProcessOptions::Output::null;
    options.error = platform::ProcessOptions::Error::null;
    const auto process = platform::Subprocess::spawn(tool, arguments, options);
    if (!process) return false;
    for (;;) {
        if (const auto status = process->wait(250ms)) return *status == 0;
        if (watch.stalled()) {
            process->terminateAndWait();
            return false;
        }
    }
}

std::string outputText(const platform::ProcessResult& result) {
    return std::string(result.output.begin(), result.output.end());
}

// Asks the bridge for the volume's root the way the mount tool will. davfs2 mounts even when the
// server does not answer, so an unreachable phone is found here: 0 when an answer came, else the
// errno of what went wrong (a connection ended without an answer reads as ECONNRESET).
int probeBridge(std::uint16_t port, const std::string& prefix, const std::string& credential) {
    int error = 0;
    auto fd = platform::connectTcp("127.0.0.1", port, 5s, &error);
    if (!fd) return error ? error : ECONNREFUSED;
    platform::setSocketTimeouts(fd.get(), probeTimeout, probeTimeout);
    const std::string request =
        "PROPFIND " + prefix + "/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: " + credential + "\r\nDepth: 0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (!platform::writeAll(fd.get(), request)) return ECONNRESET;
    char head[16];
    const ssize_t n = ::recv(fd.get(), head, sizeof head, MSG_WAITALL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ETIMEDOUT;
    if (n < 12 || std::string_view(head, 5) != "HTTP/") return ECONNRESET;
    return 0;
}

// A value in davfs2's secrets or configuration file: quoted, with their escapes.
std::string davfsField(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// The mounts of the WebDAV share at `url`.
std::vector<MountTable::Entry> mountsOf(const std::string& url) {
    auto entries = MountTable::entries();
    std::erase_if(entries, [&](const MountTable::Entry& entry) { return entry.source != url; });
    return entries;
}

// Detaches the mount `made` (found by its path, then checked by its id) and ends its daemon,
// which mount.davfs started for `given`, the mount point as it was given.
void unmountMadeElsewhere(const MountTable::Entry& made, const std::string& given) {
    platform::logf("FinderMountManager", "mount.davfs zamontował %s zamiast %s — odmontowuję",
                   made.point.c_str(), given.c_str());
    const platform::UniqueFd root(::open(made.point.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root || mountids::mountIdOf(root.get()) != made.id) return;
    const std::string held = "/proc/self/fd/" + std::to_string(root.get());
    if (::umount2(held.c_str(), MNT_DETACH) != 0)
        platform::runProcess("/usr/bin/umount", {"-i", "-l", made.point}, toolTimeout, quietInput());
    if (!DavfsDaemon::end(given))
        platform::logf("FinderMountManager", "mount.davfs dla %s nie zakończył się", made.point.c_str());
}

bool mdnsConfigured() {
    std::ifstream in("/etc/nsswitch.conf");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("hosts:") && line.find("mdns") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

FinderMountManager& FinderMountManager::shared() {
    return *platform::SharedInstance<FinderMountManager>::process().get(
        [] { return std::make_shared<FinderMountManager>(LocalhostBridge::shared()); });
}

bool FinderMountManager::configureShared(Options options) {
    return platform::SharedInstance<FinderMountManager>::process().build("FinderMountManager", [&] {
        return std::make_shared<FinderMountManager>(LocalhostBridge::shared(), std::move(options));
    });
}

FinderMountManager::FinderMountManager(LocalhostBridge& bridge) : FinderMountManager(bridge, Options()) {}

FinderMountManager::FinderMountManager(LocalhostBridge& bridge, Options options)
    : bridge_(bridge), options_(std::move(options)) {
    if (!options_.isUSBTunnelActive) {
        options_.isUSBTunnelActive = [state = options_.appState] {
            return platform::readOnMain([state] { return state && state->isUSBTunnelActive(); });
        };
    }
    if (!options_.homeDirectory) options_.homeDirectory = [] { return platform::homeDirectory(); };
    if (!options_.openFolder) {
        options_.openFolder = [](const std::filesystem::path& folder) {
            platform::openWithDesktop(folder.string(), {});
        };
    }
}

bool FinderMountManager::isPathMountedInSystem(const std::string& path) {
    return MountTable::isPathMountedInSystem(path);
}

std::string FinderMountManager::urlHost(const std::string& bonjourHost) {
    if (!mdnsConfigured()) return "127.0.0.1";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(bonjourHost.c_str(), nullptr, &hints, &found) != 0) return "127.0.0.1";
    bool here = false;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (ntohl(address->sin_addr.s_addr) == INADDR_LOOPBACK) here = true;
    }
    ::freeaddrinfo(found);
    return here ? bonjourHost : "127.0.0.1";
}

bool FinderMountManager::isMountedPath(const std::filesystem::path& path) {
    if (isPathMountedInSystem(path.string())) return true;
    // A gvfs share is a folder inside gvfs's one FUSE mount.
    const auto parent = path.parent_path();
    std::error_code error;
    return parent.filename() == "gvfs" && isPathMountedInSystem(parent.string()) &&
           std::filesystem::is_directory(path, error);
}

void FinderMountManager::adopt(const std::filesystem::path& point) {
    std::lock_guard lock(stateLock_);
    currentMountPoint_ = point;
}

std::optional<std::filesystem::path> FinderMountManager::currentMountPoint() {
    std::lock_guard lock(stateLock_);
    return currentMountPoint_;
}

bool FinderMountManager::isMounted() {
    const auto point = currentMountPoint();
    return point && isMountedPath(*point);
}

void FinderMountManager::startBridge(const DiscoveredDevice& device, const std::string& host,
                                     std::int64_t port) {
    const std::string volume = mountnames::volumeName(device.name);
    bridge_.start(host, port, device.authToken, mountnames::mountPrefix(volume), volume,
                  mountnames::makeLocalDomain(device.name));
}

std::filesystem::path FinderMountManager::adoptAlreadyMounted(const std::filesystem::path& point,
                                                              const DiscoveredDevice& device,
                                                              const std::string& host, std::int64_t port) {
    platform::logf("FinderMountManager",
                   "Wolumin już zamontowany na %s — upewniam się że most LocalhostBridge działa (-> %s:%lld)",
                   point.c_str(), host.c_str(), static_cast<long long>(port));
    try {
        startBridge(device, host, port);
    } catch (const ServiceError& error) {
        // Adopted anyway: the mount is there, and the next request's failure shows the bridge's.
        platform::logf("FinderMountManager", "Mostek dla zamontowanego dysku nie wstał: %s",
                       error.description().c_str());
    }
    adopt(point);
    return point;
}

std::filesystem::path FinderMountManager::mount(const DiscoveredDevice& device) {
    {
        std::lock_guard lock(stateLock_);
        if (isMounting_) {
            if (currentMountPoint_) return *currentMountPoint_;
            throw ServiceError(mounterrors::domain, 1, "Montowanie w toku");
        }
        isMounting_ = true;
    }
    struct Done {
        FinderMountManager& manager;
        ~Done() {
            std::lock_guard lock(manager.stateLock_);
            manager.isMounting_ = false;
        }
    } done{*this};

    const std::string volume = mountnames::volumeName(device.name);
    const std::string prefix = mountnames::mountPrefix(volume);
    const std::string bonjourHost = mountnames::makeLocalDomain(device.name);
    const std::filesystem::path fallback = mountnames::fallbackMountPoint(options_.homeDirectory(), volume);

    const bool viaCable = options_.isUSBTunnelActive();
    const std::string host = viaCable ? "127.0.0.1" : device.ipAddress;
    const std::int64_t port = viaCable ? usbTunnelLocalPort : device.port;

    if (isMountedPath(fallback)) return adoptAlreadyMounted(fallback, device, host, port);
    if (const auto current = currentMountPoint(); current && isMountedPath(*current))
        return adoptAlreadyMounted(*current, device, host, port);

    startBridge(device, host, port);
    std::this_thread::sleep_for(options_.settleDelay);

    const std::string authority = urlHost(bonjourHost) + ":" + std::to_string(bridge_.localPort());
    const std::string url = "http://" + authority + prefix;
    platform::logf("FinderMountManager", "Inicjalizacja montowania WebDAV (gio, potem mount.davfs): %s",
                   url.c_str());

    if (options_.trySystemMount) {
        if (const auto point = systemMount("dav://" + authority + prefix)) {
            platform::logf("FinderMountManager", "Zamontowano przez gio (gvfs) na %s", point->c_str());
            adopt(*point);
            openInFinder();
            return *point;
        }
    }

    // The volume name never holds "/" or names "." or ".."; a link in place of either folder, or
    // another account's folder, must not lead the mount elsewhere.
    const auto checked = mountfolder::prepare(options_.homeDirectory(), volume);
    if (isMountedPath(fallback)) {
        adopt(fallback);
        openInFinder();
        return fallback;
    }
    return davfsMount(url, fallback, checked);
}

std::optional<std::filesystem::path> FinderMountManager::systemMount(const std::string& url) {
    const auto mounted = platform::runProcess("/usr/bin/gio", {"mount", url}, toolTimeout, quietInput());
    if (!mounted.launched) {
        platform::log("FinderMountManager", "gio nie uruchomił się, użycie fallbacku mount.davfs");
        return std::nullopt;
    }
    const bool made = mounted.exitCode == 0;
    // The share's folder inside gvfs's FUSE mount.
    const auto info = platform::runProcess("/usr/bin/gio", {"info", url}, toolTimeout, quietInput());
    const std::string text = outputText(info);
    static constexpr std::string_view key = "local path: ";
    const std::size_t at = text.find(key);
    if (info.exitCode == 0 && at != std::string::npos) {
        const std::size_t end = text.find('\n', at);
        const std::filesystem::path point(text.substr(at + key.size(), end - at - key.size()));
        if (made) return point;
        // A share that outlived its unmount (gvfs keeps one that is busy: a shell or a file
        // manager in it) is refused as already mounted, yet it is the drive, reaching the phone
        // through the bridge again; a mount of davfs2 beside it would be a second one.
        if (isMountedPath(point)) {
            platform::logf("FinderMountManager", "Udział gvfs już zamontowany na %s", point.c_str());
            return point;
        }
    }
    if (!made) {
        platform::logf("FinderMountManager", "gio mount kod %d, użycie fallbacku mount.davfs",
                       mounted.exitCode);
        return std::nullopt;
    }
    platform::runProcess("/usr/bin/gio", {"mount", "-u", url}, toolTimeout, quietInput());
    platform::log("FinderMountManager", "gio info bez ścieżki lokalnej, użycie fallbacku mount.davfs");
    return std::nullopt;
}

std::filesystem::path FinderMountManager::davfsMount(const std::string& url,
                                                     const std::filesystem::path& mountPoint,
                                                     const mountfolder::Checked& checked) {
    // davfs2 reads "," in its options and a line break in its configuration as separators.
    const std::filesystem::path folder = platform::applicationSupportDirectory() / "Daverost";
    if (const std::string text = folder.string(); std::any_of(
            text.begin(), text.end(), [](unsigned char c) { return c == ',' || c < 0x20 || c == 0x7f; }))
        throw mounterrors::unusableDataFolder(text);
    const std::string password = bridge_.sessionPassword();
    if (const int failure =
            probeBridge(bridge_.localPort(), mountnames::mountPrefix(mountPoint.filename().string()),
                        bridge::basicCredential(LocalhostBridge::sessionUser, password)))
        throw mounterrors::mountFailure(mounterrors::codeForErrno(failure));

    // davfs2 (which runs as a user of its own under root) shows the bridge this session's
    // password, read from a file only this user can read (as davfs2 demands of it), and removed
    // once the mount is made. It must never ask for anything. Writes go up at once. davfs2 before
    // 1.7.2, with its default 16 KiB buffer to the kernel, fails every directory listing with
    // EINVAL on Linux 6.16 and newer; a 64 KiB one lists them.
    const std::filesystem::path config = folder / "davfs2.conf";
    const std::filesystem::path secrets = folder / "davfs2.secrets";
    struct RemoveSecrets {
        const std::filesystem::path& path;
        ~RemoveSecrets() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removeSecrets{secrets};
    if (!platform::createDirectoryWithMode(folder, 0700) ||
        !platform::writeFileAtomically(
            secrets,
            davfsField(mountPoint.string()) + " " + LocalhostBridge::sessionUser + " " + password + "\n",
            0600) ||
        !platform::writeFileAtomically(
            config, "ask_auth 0\ndelay_upload 0\nbuf_size 64\nsecrets " + davfsField(secrets.string()) + "\n",
            0600))
        throw mounterrors::mountFailure(mounterrors::codeForErrno(errno));

    // mount.davfs escapes the URL's path itself, "%" included (an encoded prefix would arrive
    // escaped twice): it gets the volume name as it is, and the bridge matches the prefix on
    // what davfs2's encoding means.
    const std::string davfsUrl =
        url.substr(0, url.find('/', url.find("://") + 3)) + "/" + mountPoint.filename().string();
    // davfs2 lets every user in by default; the phone's files are this user's alone.
    const std::string options = "conf=" + config.string() + ",uid=" + std::to_string(::geteuid()) +
                                ",gid=" + std::to_string(::getegid()) + ",dir_mode=0700,file_mode=0600";
    // The daemon of an earlier mount here, detached while something held it, would make
    // mount.davfs refuse the mount point; the phone is back, so its drive comes back. What that
    // daemon could not upload, davfs2 keeps in the new mount's lost+found.
    if (!DavfsDaemon::end(mountPoint.string()))
        platform::logf("FinderMountManager", "mount.davfs dla %s nie zakończył się", mountPoint.c_str());
    const auto before = mountsOf(davfsUrl);
    const auto result = platform::runProcess(
        "/usr/sbin/mount.davfs", {"-o", options, davfsUrl, mountPoint.string()}, toolTimeout, quietInput());
    const int status = result.launched ? result.exitCode : -1;
    if (status == 0) {
        // mount.davfs took the mount point as a path: a link swapped in since the check leads it
        // elsewhere. What it mounted anywhere but on the checked folder is taken down again.
        bool onChecked = false;
        for (const auto& made : mountsOf(davfsUrl)) {
            if (std::any_of(before.begin(), before.end(), [&](const auto& old) { return old.id == made.id; }))
                continue;
            if (mountfolder::holdsMount(checked, made.id))
                onChecked = true;
            else
                unmountMadeElsewhere(made, mountPoint.string());
        }
        if (!onChecked) throw mounterrors::notOwnFolder(mountPoint.string());
        adopt(mountPoint);
        openInFinder();
        return mountPoint;
    }
    platform::logf("FinderMountManager", "mount.davfs kod %d: %s", status, outputText(result).c_str());
    throw mounterrors::mountFailure(status);
}

void FinderMountManager::unmount() {
    std::optional<std::filesystem::path> point;
    {
        std::lock_guard lock(stateLock_);
        point.swap(currentMountPoint_);
    }
    // Unmount before the bridge goes: davfs2 writes what it still holds on the way out.
    if (point) {
        const std::string path = point->string();
        if (point->parent_path().filename() == "gvfs") {
            // gvfs keeps a share that is busy; the phone's return finds it again.
            const auto result =
                platform::runProcess("/usr/bin/gio", {"mount", "-u", path}, toolTimeout, quietInput());
            if (!result.launched || result.exitCode != 0)
                platform::logf("FinderMountManager", "gio mount -u %s kod %d", path.c_str(),
                               result.launched ? result.exitCode : -1);
        } else {
            unmountDavfs(path);
        }
    }
    bridge_.stop();
}

// umount waits for mount.davfs to write back the files it still holds; a file still being
// closed keeps the mount busy. Either is waited for while it moves, however long that takes.
void FinderMountManager::unmountDavfs(const std::string& path) {
    TrafficWatch watch(bridge_, options_.writeBackStallLimit);
    bool unmounted = false;
    for (;;) {
        unmounted = runWhileMoving("/usr/bin/umount", {path}, watch) || !isPathMountedInSystem(path);
        if (unmounted || bridge_.activeConnections() == 0 || watch.stalled()) break;
        std::this_thread::sleep_for(250ms);  // busy with a write in flight: try again
    }
    if (!unmounted) {
        // umount.davfs drops "-l" and tries a plain umount again: detach without the helper.
        platform::logf("FinderMountManager", "umount %s nie powiódł się, odłączam leniwie", path.c_str());
        platform::runProcess("/usr/bin/umount", {"-i", "-l", path}, toolTimeout, quietInput());
    }
    // What is still on its way (after a lazy unmount, all of the write-back) finishes first.
    auto quietSince = std::chrono::steady_clock::now();
    while (!watch.stalled()) {
        const auto now = std::chrono::steady_clock::now();
        if (bridge_.activeConnections() > 0)
            quietSince = now;
        else if (unmounted || now - quietSince >= 1s)
            break;
        std::this_thread::sleep_for(100ms);
    }
    if (unmounted) return;
    // Detached, the daemon lives on while anything still holds the mount (a file manager showing
    // it, a shell in it), and only ends once that lets go: it goes with the mount, or its pid file
    // would refuse the next mount. Nothing is lost by that: it uploads a file only when the file
    // is closed, which, with the phone gone, fails the same way; what it could not upload davfs2
    // keeps in the next mount's lost+found.
    if (!DavfsDaemon::end(path))
        platform::logf("FinderMountManager", "mount.davfs dla %s nie zakończył się", path.c_str());
}

bool FinderMountManager::checkMounted(const std::string& deviceName) {
    if (isMounted()) return true;
    const auto fallback =
        mountnames::fallbackMountPoint(options_.homeDirectory(), mountnames::volumeName(deviceName));
    if (isMountedPath(fallback)) {
        adopt(fallback);
        return true;
    }
    return false;
}

void FinderMountManager::openInFinder() {
    const auto point = currentMountPoint();
    if (point && isMountedPath(*point)) options_.openFolder(*point);
}

}  // namespace daverost
