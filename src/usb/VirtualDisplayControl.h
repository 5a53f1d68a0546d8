#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"
#include "platform/Subprocess.h"
#include "usb/AdbRunner.h"
#include "usb/ScrcpyWindows.h"

namespace daverost {

// Window control on the phone's virtual display: starting, switching, snapping, resizing and
// closing apps, keys and density. Each does nothing without the desktop's phone. Moves and
// resizes go as lines to one long-lived adb shell, so dragging a window costs no process per step.
class VirtualDisplayControl {
  public:
    struct Dependencies {
        const AdbRunner& adb;
        ScrcpyWindows& windows;
        std::function<std::vector<VirtualAppTask>()> launcherApps;
        std::function<std::vector<VirtualAppTask>()> recentApps;
    };
    enum class WindowSnapSide { left, right };

    explicit VirtualDisplayControl(Dependencies dependencies) : deps_(std::move(dependencies)) {}
    VirtualDisplayControl(const VirtualDisplayControl&) = delete;
    VirtualDisplayControl& operator=(const VirtualDisplayControl&) = delete;

    void launchPackage(const std::string& packageName);
    void switchToApp(const std::string& component, std::optional<bool> windowed, bool forceModeChange);
    bool toggleActiveAppFreeformMode(const std::string& component);
    void toggleTaskMaximize(std::optional<std::int64_t> taskId, const std::string& component,
                            bool toFullDesktop);
    void snapTask(const std::string& component, std::optional<std::int64_t> taskId, WindowSnapSide side);
    void tileAppsSideBySide();
    // Returns at once: one line to the long-lived window shell.
    void moveOrResizeTask(std::int64_t taskId, const TaskBounds& bounds);
    void closeApp(const std::string& packageName, std::optional<std::int64_t> taskId);
    void sendKey(std::int64_t keyCode);
    void openDesktopHome();
    void openWifiSettings();
    void adaptDensity(double windowWidth);

    // Ends the window shell's input, so it ends too.
    void endShell();
    // Ends the window shell at once; the display it served is gone.
    void closeShell();

  private:
    struct DisplayTarget {
        std::string adbPath;
        std::string serial;
        std::optional<std::int64_t> displayId;
    };
    std::optional<DisplayTarget> displayTarget(bool displayRequired);
    AdbRunner::Result runOnDisplay(const DisplayTarget& target, const std::vector<std::string>& words) const;
    std::optional<std::int64_t> topTaskId(const DisplayTarget& target) const;
    void sendShellLine(const std::string& line);
    void startAsFreeWindow(const DisplayTarget& target, const std::string& component);
    void startFullScreenTask(const std::vector<std::string>& intentWords);

    Dependencies deps_;
    std::mutex shellLock_;  // guards shell_; taken after the windows' lock when both are held
    // The long-lived window shell; its standard input pipe is the window commands' input.
    std::shared_ptr<platform::Subprocess> shell_;
};

}  // namespace daverost
