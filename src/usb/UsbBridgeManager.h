#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/VirtualAppTask.h"
#include "platform/Bytes.h"
#include "platform/Result.h"
#include "platform/Subprocess.h"
#include "platform/WatchedProcess.h"
#include "usb/AdbRunner.h"
#include "usb/PhoneActions.h"
#include "usb/TargetSerial.h"
#include "usb/UsbTunnelStatus.h"
#include "usb/VirtualDesktopResult.h"
#include "usb/WirelessAdbPairing.h"

namespace daverost {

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

    static UsbBridgeManager& shared();
    UsbBridgeManager();
    explicit UsbBridgeManager(Configuration configuration);
    UsbBridgeManager(const UsbBridgeManager&) = delete;
    UsbBridgeManager& operator=(const UsbBridgeManager&) = delete;

    const Configuration& configuration() const { return configuration_; }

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

    // The virtual desktop window: scrcpy on a new virtual display of the phone.
    VirtualDesktopResult launchVirtualDesktop(const std::optional<std::string>& deviceIp, bool fullscreen);
    void stopVirtualDesktop();
    // Ends every scrcpy window and cleans the phone up; run when the application quits.
    void cleanupVirtualDesktopOnExit();
    std::optional<pid_t> currentScrcpyPid();

    // Single-app windows, one scrcpy per package. Posts singleAppsChangedNotification (on the
    // main thread) after each launch and after each window ended.
    static constexpr const char* singleAppsChangedNotification = "daverost_single_apps_changed";
    VirtualDesktopResult launchSingleAppWindow(const std::string& packageName, const std::string& appName,
                                               const std::optional<std::string>& deviceIp);
    void closeSingleAppWindow(const std::string& packageName);
    void closeAllSingleAppWindows();
    std::set<std::string> runningSingleAppPackages();
    static bool isValidAndroidPackageName(std::string_view name);
    static bool isValidAndroidComponent(std::string_view component);

    // App lists: the launcher apps (phone API first, adb fallback, cached while icons came
    // with it), the phone's foreground app and the tasks on the virtual display.
    std::vector<VirtualAppTask> listAllLauncherApps();
    std::optional<std::string> getForegroundAppPackage();
    std::vector<VirtualAppTask> listRecentVirtualApps();

    // Window control on the virtual display; each does nothing without the desktop's phone.
    enum class WindowSnapSide { left, right };
    void launchPackageOnVirtualDisplay(const std::string& packageName);
    void switchToVirtualApp(const std::string& component, std::optional<bool> windowed, bool forceModeChange);
    bool toggleActiveAppFreeformMode(const std::string& component);
    void toggleVirtualTaskMaximize(std::optional<std::int64_t> taskId, const std::string& component,
                                   bool toFullDesktop);
    void snapVirtualTask(const std::string& component, std::optional<std::int64_t> taskId,
                         WindowSnapSide side);
    void tileVirtualAppsSideBySide();
    // Returns at once: one line to the long-lived window shell.
    void moveOrResizeVirtualTask(std::int64_t taskId, const TaskBounds& bounds);
    void closeVirtualApp(const std::string& packageName, std::optional<std::int64_t> taskId);
    void sendVirtualDisplayKey(std::int64_t keyCode);
    void openDesktopHome();
    void openWifiSettingsOnVirtualDisplay();
    void adaptVirtualDisplayDensity(double windowWidth);

    // Ends the long-lived window shell's input, so it ends too.
    void endWindowShell();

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
                                     std::optional<std::int64_t> displayId);

  private:
    // Guards every field below. Held only to read, copy or update them, never across an adb
    // run, a process wait or a sleep.
    std::mutex scrcpyLock;
    std::shared_ptr<platform::WatchedProcess> scrcpyProcess;  // the virtual desktop's scrcpy
    std::optional<std::int64_t> virtualDisplayId;
    std::optional<std::string> virtualDisplaySerial;
    std::int64_t virtualDisplayPixelWidth = 2560;
    std::int64_t lastAppliedVirtualDpi = 320;
    std::map<std::string, std::shared_ptr<platform::WatchedProcess>> singleAppProcesses;  // by package
    // The long-lived window shell; its standard input pipe is the window commands' input.
    std::shared_ptr<platform::Subprocess> resizeShellProcess;
    std::vector<VirtualAppTask> cachedInstalledApps;
    std::set<std::string> configuredPermissionsSerials;  // only added to
    std::set<std::string> configuredCompatPackages;      // only added to

    struct TakenDesktopState {
        std::shared_ptr<platform::WatchedProcess> proc;
        std::optional<std::string> serial;
    };
    struct WindowLaunchTarget {
        std::string adbPath;
        ScrcpyPaths tools;
        std::string serial;
    };
    struct DisplayTarget {
        std::string adbPath;
        std::string serial;
        std::optional<std::int64_t> displayId;
    };

    // Windows: launches under way (guarded by scrcpyLock), so overlapping launches open one window.
    bool desktopLaunching = false;
    std::set<std::string> launchingSingleApps;

    void sendShellLine(const std::string& adbPath, const std::string& serial, const std::string& line) const {
        adb_.shell(adbPath, serial, line);
    }
    // The tools and the phone of a new scrcpy window, or the failure to show.
    platform::Result<WindowLaunchTarget> windowLaunchTarget(const std::optional<std::string>& deviceIp);
    // Work that outlives the call; dropped when the manager is gone by then.
    void runDetached(std::function<void(UsbBridgeManager&)> work);
    void sendCleanupAndSleepKeyDetached(const std::string& adbPath, const std::string& serial);
    TakenDesktopState takeAndClearDesktopState();  // caller holds scrcpyLock
    void setUpDesktopDisplayDetached(const std::string& adbPath, const std::string& serial,
                                     std::int64_t displayId);
    void handleDesktopTermination(const std::string& launchSerial,
                                  const std::shared_ptr<platform::WatchedProcess>& process);
    void handleSingleAppTermination(const std::string& packageName, const std::string& launchSerial,
                                    const std::shared_ptr<platform::WatchedProcess>& process,
                                    std::optional<std::int64_t> displayId);
    std::optional<DisplayTarget> displayTarget(bool displayRequired);
    AdbResult runOnDisplay(const DisplayTarget& target, const std::vector<std::string>& words) const;
    std::optional<std::int64_t> topTaskId(const DisplayTarget& target) const;
    void sendPersistentShellLine(const std::string& line);  // caller holds scrcpyLock
    bool isFreeformDefaultEnabled() const;
    void startAsFreeWindow(const DisplayTarget& target, const std::string& component);
    void startFullScreenTask(const std::vector<std::string>& intentWords);

    void startPhonePreparation(const std::string& adbPath, const std::string& serial);

    Configuration configuration_;
    AdbRunner adb_;
    PhoneActions phoneActions_;
    WirelessAdbPairing pairing_;
};

}  // namespace daverost
