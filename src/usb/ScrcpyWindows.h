#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/Result.h"
#include "platform/WatchedProcess.h"
#include "usb/AdbRunner.h"
#include "usb/TargetSerial.h"
#include "usb/VirtualDesktopResult.h"

namespace daverost {

class DesktopNavBarServices;

// The scrcpy windows of the phone: the virtual desktop and one window per app, and the virtual
// display they show. Launches block on adb, so they run on the work pool.
class ScrcpyWindows {
  public:
    struct Dependencies {
        const AdbRunner& adb;
        // The phone a new window shows, and the failure to show when there is none.
        std::function<TargetSerial(const std::string& adbPath, const std::optional<std::string>& deviceIp)>
            resolveTarget;
        // Work that outlives a call (shell lines after a launch, the windows' end) runs only while
        // this owner lives. Called only from within a call, while the owner is alive.
        std::function<std::weak_ptr<const void>()> owner;
        // Told, under the windows' lock, that the virtual display is gone.
        std::function<void()> displayCleared;
    };
    // The virtual display as the windows last saw it.
    struct Display {
        std::optional<std::string> serial;
        std::optional<std::int64_t> id;
        std::int64_t pixelWidth = 2560;
        std::int64_t lastAppliedDpi = 320;
    };

    static constexpr const char* singleAppsChangedNotification = "daverost_single_apps_changed";

    explicit ScrcpyWindows(Dependencies dependencies) : deps_(std::move(dependencies)) {}
    ScrcpyWindows(const ScrcpyWindows&) = delete;
    ScrcpyWindows& operator=(const ScrcpyWindows&) = delete;

    VirtualDesktopResult launchVirtualDesktop(const std::optional<std::string>& deviceIp, bool fullscreen);
    void stopVirtualDesktop();
    void cleanupOnExit();
    std::optional<pid_t> currentScrcpyPid();
    bool desktopLaunched();

    VirtualDesktopResult launchSingleAppWindow(const std::string& packageName, const std::string& appName,
                                               const std::optional<std::string>& deviceIp);
    void closeSingleAppWindow(const std::string& packageName);
    void closeAllSingleAppWindows();
    std::set<std::string> runningSingleAppPackages();

    Display display();
    // Runs `use` under the windows' lock, so the display can't end meanwhile.
    void withDisplaySerial(const std::function<void(const std::optional<std::string>& serial)>& use);
    // The density a window of this width wants on the display, recorded as applied; nothing when
    // the change is too small to matter or there is no display.
    struct DensityChange {
        std::string serial;
        std::int64_t displayId = 0;
        std::int64_t density = 0;
    };
    std::optional<DensityChange> densityToApply(double windowWidth);
    void setDisplayForTesting(std::optional<std::string> serial, std::optional<std::int64_t> displayId);

    // The dock that follows the desktop's window. It is built on top of the bridge, so it is
    // given after construction, once at start-up (tests: in their set-up). Main thread only.
    void setDock(DesktopNavBarServices* dock) { dock_ = dock; }
    DesktopNavBarServices* dock() const { return dock_; }

  private:
    struct TakenDesktopState {
        std::shared_ptr<platform::WatchedProcess> proc;
        std::optional<std::string> serial;
    };
    struct WindowLaunchTarget {
        std::string adbPath;
        AdbRunner::ScrcpyPaths tools;
        std::string serial;
    };

    // The tools and the phone of a new scrcpy window, or the failure to show.
    platform::Result<WindowLaunchTarget> windowLaunchTarget(const std::optional<std::string>& deviceIp);
    // Work that outlives the call; dropped when the owner is gone by then.
    void runDetached(std::function<void(ScrcpyWindows&)> work);
    // The dock shown over the desktop's window and torn down, on the main thread while the owner
    // lives.
    void showDock(pid_t pid);
    void hideDock();
    void sendCleanupAndSleepKeyDetached(const std::string& adbPath, const std::string& serial);
    TakenDesktopState takeAndClearDesktopState();  // caller holds lock_
    void setUpDesktopDisplayDetached(const std::string& adbPath, const std::string& serial,
                                     std::int64_t displayId);
    void handleDesktopTermination(const std::string& launchSerial,
                                  const std::shared_ptr<platform::WatchedProcess>& process);
    void handleSingleAppTermination(const std::string& packageName, const std::string& launchSerial,
                                    const std::shared_ptr<platform::WatchedProcess>& process,
                                    std::optional<std::int64_t> displayId);

    Dependencies deps_;
    DesktopNavBarServices* dock_ = nullptr;  // main thread only
    // Guards every field below. Held only to read, copy or update them, never across an adb
    // run, a process wait or a sleep.
    std::mutex lock_;
    std::shared_ptr<platform::WatchedProcess> desktopProcess_;
    std::map<std::string, std::shared_ptr<platform::WatchedProcess>> singleAppProcesses_;  // by package
    Display display_;
    std::set<std::string> configuredCompatPackages_;  // only added to
    // Launches under way, so overlapping launches open one window.
    bool desktopLaunching_ = false;
    std::set<std::string> launchingSingleApps_;
};

}  // namespace daverost
