#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "link/DeviceModels.h"

namespace daverost {

class AppStateServices;
class LocalhostBridge;
namespace mountfolder {
struct Checked;
}

// Puts the phone's storage into the file manager as a WebDAV volume through the loopback bridge,
// recognises it when it is already mounted, opens it, and takes it out again.
//
// The system's user-level mount (`gio mount`, gvfs) is tried first; mount.davfs (davfs2) into
// ~/Daverost/<volume name> is the fallback. Operations block the calling thread (run them off
// the main thread); they may overlap: `isMounting` makes a second mount return at once.
class FinderMountManager {
  public:
    static constexpr std::uint16_t usbTunnelLocalPort = 48153;  // the adb forward to the phone's API

    struct Options {
        // Whether the phone is reached through the cable; by default read from `appState` on
        // the main thread (false without one).
        std::function<bool()> isUSBTunnelActive;
        AppStateServices* appState = nullptr;
        std::function<std::filesystem::path()> homeDirectory;  // default: the user's home
        // Opens a folder in the file manager; by default `xdg-open`, not waited for.
        std::function<void(const std::filesystem::path&)> openFolder;
        bool trySystemMount = true;  // `gio mount` before mount.davfs
        std::chrono::milliseconds settleDelay{450};
        // Unmounting waits for the write-back as long as it moves; this long without any
        // traffic through the bridge, it is given up.
        std::chrono::milliseconds writeBackStallLimit{20'000};
    };

    // Built by main() through configureShared() on the shared bridge, or with the default
    // options on first use.
    static FinderMountManager& shared();
    // Builds the shared manager; false when it was already asked for (and so built without these).
    static bool configureShared(Options options);
    explicit FinderMountManager(LocalhostBridge& bridge);
    FinderMountManager(LocalhostBridge& bridge, Options options);

    // Gives the mount point; throws ServiceError (domain "FinderMountManager", or the bridge's).
    std::filesystem::path mount(const DiscoveredDevice& device);
    // Unmounts the adopted mount point (if any) and stops the bridge, once the write-back of
    // what the mount still holds has reached the phone (or stopped moving).
    void unmount();
    bool checkMounted(const std::string& deviceName);
    void openInFinder();
    bool isMounted();
    std::optional<std::filesystem::path> currentMountPoint();

    static bool isPathMountedInSystem(const std::string& path);
    // The host the mount URL names: the Bonjour label when it resolves to this computer, else
    // 127.0.0.1.
    static std::string urlHost(const std::string& bonjourHost);

  private:
    std::filesystem::path adoptAlreadyMounted(const std::filesystem::path& point,
                                              const DiscoveredDevice& device, const std::string& host,
                                              std::int64_t port);
    void startBridge(const DiscoveredDevice& device, const std::string& host, std::int64_t port);
    std::optional<std::filesystem::path> systemMount(const std::string& url);
    std::filesystem::path davfsMount(const std::string& url, const std::filesystem::path& mountPoint,
                                     const mountfolder::Checked& checked);
    bool isMountedPath(const std::filesystem::path& path);
    void unmountDavfs(const std::string& path);
    void adopt(const std::filesystem::path& point);

    LocalhostBridge& bridge_;
    Options options_;
    std::mutex stateLock_;  // guards the two fields below; never held across a wait
    std::optional<std::filesystem::path> currentMountPoint_;
    bool isMounting_ = false;
};

}  // namespace daverost
