#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

// The USB bridge's operations as the launcher, the dock and the desktop-style home use them:
// the slow ones run in the background, and results come back on the main thread. Called on
// the main thread. Tests put in their own.
class DockBridge {
  public:
    using AppList = std::function<void(std::vector<VirtualAppTask>)>;
    virtual ~DockBridge() = default;

    virtual void listAllLauncherApps(AppList done) = 0;
    virtual void listRecentVirtualApps(AppList done) = 0;
    virtual void closeVirtualApp(const std::string& packageName, std::optional<std::int64_t> taskId) = 0;
    virtual void openDesktopHome() = 0;
    virtual void sendVirtualDisplayKey(std::int64_t keyCode) = 0;
    virtual void switchToVirtualApp(const std::string& component, std::optional<bool> windowed,
                                    bool forceModeChange) = 0;
    virtual void openWifiSettingsOnVirtualDisplay() = 0;
    virtual void adaptVirtualDisplayDensity(double windowWidth) = 0;

    // Quick reads and requests under the bridge's lock; return at once.
    virtual std::set<std::string> runningSingleAppPackages() = 0;
    // Whether adb reached the phone, over the cable or wireless adb, when the launcher's list
    // was last fetched.
    virtual bool launcherListReachedAdb() = 0;
    virtual void closeSingleAppWindow(const std::string& packageName) = 0;
    virtual void closeAllSingleAppWindows() = 0;
    // Asks the virtual desktop's scrcpy, when it runs, to end.
    virtual void terminateDesktopProcess() = 0;
};

}  // namespace daverost
