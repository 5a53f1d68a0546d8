#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/VirtualAppTask.h"
#include "platform/Bytes.h"
#include "platform/Subprocess.h"
#include "platform/WatchedProcess.h"
#include "usb/AdbRunner.h"
#include "usb/PhoneActions.h"
#include "usb/ScrcpyWindows.h"
#include "usb/TargetSerial.h"
#include "usb/UsbTunnelStatus.h"
#include "usb/VirtualDesktopResult.h"
#include "usb/VirtualDisplayControl.h"
#include "usb/WirelessAdbPairing.h"

namespace daverost {

class AppStateServices;
class LastAuthToken;

// The one service through which the phone is driven over adb and scrcpy. Every operation that
// runs adb blocks its calling thread until adb is done, so callers run them on the work pool
// (platform::runInBackground), never on the main thread; concurrent calls run concurrent adb
// processes.
class UsbBridgeManager : public std::enable_shared_from_this<UsbBridgeManager> {
  public:
    // Where the tools are looked for and how long adb may take; tests point these elsewhere.
    struct Configuration {
        // The folder of the executable: its ../libexec/daverost holds the bundled tools.
        std::filesystem::path executableDirectory = platform::executableDirectory();
        // Tried after the bundle, $ANDROID_HOME/platform-tools and ~/Android/Sdk/platform-tools.
        std::vector<std::filesystem::path> systemAdbPaths = {"/usr/bin/adb",
                                                             "/usr/lib/android-sdk/platform-tools/adb"};
        // Long enough for wait-for-device while adbd restarts, and for connect or pair over Wi-Fi.
        std::chrono::milliseconds adbTimeout = std::chrono::seconds(30);
        std::chrono::milliseconds connectRetryDelay = std::chrono::milliseconds(500);
        // Where the installed-app list reaches the phone API through the cable's forward.
        std::int64_t apiForwardPort = tunnelLocalPort;
        // The last phone's token, for the installed-app list when no phone is active.
        std::shared_ptr<LastAuthToken> savedToken;
        // The application state the app list reads (main thread only); without one no phone is
        // active and no cable is in.
        AppStateServices* appState = nullptr;
    };

    using AdbResult = AdbRunner::Result;
    using ScrcpyPaths = AdbRunner::ScrcpyPaths;
    using TargetSerial = daverost::TargetSerial;
    using Screenshot = PhoneActions::Screenshot;
    using PairingResult = WirelessAdbPairing::Result;

    static constexpr std::int64_t tunnelLocalPort = 48153;
    static constexpr std::int64_t screenTunnelLocalPort = 48156;
    static constexpr std::int64_t phoneScreenPort = 49155;
    static constexpr std::int64_t receiverPort = 48154;
    static constexpr std::int64_t wirelessAdbPort = 5555;
    static constexpr std::int64_t defaultPhoneApiPort = 49152;
    static constexpr int timedOutExitCode = AdbRunner::timedOutExitCode;

    // Built by main() through configureShared(), or with the default configuration on first use.
    static UsbBridgeManager& shared();
    // Builds the shared bridge; false when it was already asked for (and so built without this).
    static bool configureShared(Configuration configuration);
    UsbBridgeManager();
    explicit UsbBridgeManager(Configuration configuration);
    UsbBridgeManager(const UsbBridgeManager&) = delete;
    UsbBridgeManager& operator=(const UsbBridgeManager&) = delete;

    const Configuration& configuration() const { return configuration_; }

    // The dock that follows the desktop's window: given once at start-up, after the dock was
    // built on this bridge. Main thread only.
    void setDock(DesktopNavBarServices* dock) { windows_.setDock(dock); }
    DesktopNavBarServices* dock() const { return windows_.dock(); }

    // Tool lookup and one adb run: see AdbRunner.
    std::optional<std::string> findAdbPath() const { return adb_.findAdbPath(); }
    std::optional<ScrcpyPaths> findScrcpyPaths() const { return adb_.findScrcpyPaths(); }
    AdbResult runAdb(const std::string& adbPath, const std::vector<std::string>& args) const {
        return adb_.run(adbPath, args);
    }

    // Target device: a phone on the cable first, else a wireless one, else adb connect to the
    // phone's address on port 5555. Starts the one-time preparation of a newly seen serial.
    TargetSerial resolveTargetSerial(const std::string& adbPath, const std::optional<std::string>& deviceIp);

    // Port tunnel over the cable, its removal, and wireless adb's return to USB mode at exit.
    UsbTunnelStatus setupForward(std::int64_t remotePort);
    void removeForward();
    void shutdownWirelessAdb();

    // Wireless pairing by address and six-digit code.
    PairingResult pairWirelessAdb(const std::string& hostPort, const std::string& pairingCode) {
        return pairing_.pair(hostPort, pairingCode);
    }

    // Phone actions: see PhoneActions.
    Screenshot capturePhoneScreenshot(const std::optional<std::string>& deviceIp) {
        return phoneActions_.capturePhoneScreenshot(deviceIp);
    }
    bool openUrlOnPhone(const std::string& url) { return phoneActions_.openUrlOnPhone(url); }
    bool launchPhoneCamera() { return phoneActions_.launchPhoneCamera(); }
    bool dialPhoneNumber(const std::string& number) { return phoneActions_.dialPhoneNumber(number); }
    static std::optional<std::string> sanitizeDialNumber(const std::string& text) {
        return PhoneActions::sanitizeDialNumber(text);
    }
    static bool isOpenableWebUrl(const std::string& trimmedUrl) {
        return PhoneActions::isOpenableWebUrl(trimmedUrl);
    }

    // The virtual desktop window: scrcpy on a new virtual display of the phone. See ScrcpyWindows.
    VirtualDesktopResult launchVirtualDesktop(const std::optional<std::string>& deviceIp, bool fullscreen) {
        return windows_.launchVirtualDesktop(deviceIp, fullscreen);
    }
    void stopVirtualDesktop() { windows_.stopVirtualDesktop(); }
    // Ends every scrcpy window and cleans the phone up; run when the application quits.
    void cleanupVirtualDesktopOnExit() { windows_.cleanupOnExit(); }
    std::optional<pid_t> currentScrcpyPid() { return windows_.currentScrcpyPid(); }

    // Single-app windows, one scrcpy per package. Posts singleAppsChangedNotification (on the
    // main thread) after each launch and after each window ended.
    static constexpr const char* singleAppsChangedNotification = ScrcpyWindows::singleAppsChangedNotification;
    VirtualDesktopResult launchSingleAppWindow(const std::string& packageName, const std::string& appName,
                                               const std::optional<std::string>& deviceIp) {
        return windows_.launchSingleAppWindow(packageName, appName, deviceIp);
    }
    void closeSingleAppWindow(const std::string& packageName) { windows_.closeSingleAppWindow(packageName); }
    void closeAllSingleAppWindows() { windows_.closeAllSingleAppWindows(); }
    std::set<std::string> runningSingleAppPackages() { return windows_.runningSingleAppPackages(); }
    static bool isValidAndroidPackageName(std::string_view name);
    static bool isValidAndroidComponent(std::string_view component);

    // App lists: the launcher apps (phone API first, adb fallback, cached while icons came
    // with it), the phone's foreground app and the tasks on the virtual display.
    std::vector<VirtualAppTask> listAllLauncherApps();
    // Whether the last launcher list that had to ask adb reached the phone through it, over the
    // cable or wireless adb.
    bool launcherListReachedAdb();
    std::optional<std::string> getForegroundAppPackage();
    std::vector<VirtualAppTask> listRecentVirtualApps();

    // Window control on the virtual display: see VirtualDisplayControl.
    using WindowSnapSide = VirtualDisplayControl::WindowSnapSide;
    void launchPackageOnVirtualDisplay(const std::string& packageName) {
        control_.launchPackage(packageName);
    }
    void switchToVirtualApp(const std::string& component, std::optional<bool> windowed,
                            bool forceModeChange) {
        control_.switchToApp(component, windowed, forceModeChange);
    }
    bool toggleActiveAppFreeformMode(const std::string& component) {
        return control_.toggleActiveAppFreeformMode(component);
    }
    void toggleVirtualTaskMaximize(std::optional<std::int64_t> taskId, const std::string& component,
                                   bool toFullDesktop) {
        control_.toggleTaskMaximize(taskId, component, toFullDesktop);
    }
    void snapVirtualTask(const std::string& component, std::optional<std::int64_t> taskId,
                         WindowSnapSide side) {
        control_.snapTask(component, taskId, side);
    }
    void tileVirtualAppsSideBySide() { control_.tileAppsSideBySide(); }
    void moveOrResizeVirtualTask(std::int64_t taskId, const TaskBounds& bounds) {
        control_.moveOrResizeTask(taskId, bounds);
    }
    void closeVirtualApp(const std::string& packageName, std::optional<std::int64_t> taskId) {
        control_.closeApp(packageName, taskId);
    }
    void sendVirtualDisplayKey(std::int64_t keyCode) { control_.sendKey(keyCode); }
    void openDesktopHome() { control_.openDesktopHome(); }
    void openWifiSettingsOnVirtualDisplay() { control_.openWifiSettings(); }
    void adaptVirtualDisplayDensity(double windowWidth) { control_.adaptDensity(windowWidth); }
    void endWindowShell() { control_.endShell(); }

    // A copy of the windows' state, for tests that must look inside.
    struct Inspection {
        bool desktopProcess = false;
        std::optional<std::int64_t> virtualDisplayId;
        std::optional<std::string> virtualDisplaySerial;
        std::int64_t virtualDisplayPixelWidth = 0;
        std::int64_t lastAppliedVirtualDpi = 0;
        std::size_t cachedInstalledApps = 0;
        std::set<std::string> configuredPermissionsSerials;
    };
    Inspection inspect();
    // Window control without a desktop launched: the display it acts on.
    void setVirtualDisplayForTesting(std::optional<std::string> serial,
                                     std::optional<std::int64_t> displayId) {
        windows_.setDisplayForTesting(std::move(serial), displayId);
    }

  private:
    // Guards the three fields below; never held across an adb run.
    std::mutex cacheLock_;
    std::vector<VirtualAppTask> cachedInstalledApps;
    bool launcherListReachedAdb_ = false;
    std::set<std::string> configuredPermissionsSerials;  // only added to

    void startPhonePreparation(const std::string& adbPath, const std::string& serial);

    Configuration configuration_;
    AdbRunner adb_;
    PhoneActions phoneActions_;
    WirelessAdbPairing pairing_;
    ScrcpyWindows windows_;
    VirtualDisplayControl control_;
};

}  // namespace daverost
