/*
 * Declares the dock bridge that forwards to a shared USB bridge manager. Listings deliver their
 * result through a callback, while the two queries return theirs directly.
 */
#pragma once

#include <memory>

#include "screen/DockBridge.h"

namespace daverost {

// A forward declaration is enough here, as the header uses the manager only through references and
// a shared pointer.
class UsbBridgeManager;

// The dock's bridge over the USB bridge: adb work on the global pool, results on the main thread.
class UsbDockBridge : public DockBridge {
  public:
    explicit UsbDockBridge(std::shared_ptr<UsbBridgeManager> bridge);

    void listAllLauncherApps(AppList done) override;
    void listRecentVirtualApps(AppList done) override;
    void closeVirtualApp(const std::string& packageName, std::optional<std::int64_t> taskId) override;
    void openDesktopHome() override;
    void sendVirtualDisplayKey(std::int64_t keyCode) override;
    void switchToVirtualApp(const std::string& component, std::optional<bool> windowed,
                            bool forceModeChange) override;
    void openWifiSettingsOnVirtualDisplay() override;
    void adaptVirtualDisplayDensity(double windowWidth) override;
    std::set<std::string> runningSingleAppPackages() override;
    bool launcherListReachedAdb() override;
    void closeSingleAppWindow(const std::string& packageName) override;
    void closeAllSingleAppWindows() override;
    void terminateDesktopProcess() override;

  private:
    // Queues work that needs no reply; the work receives the manager as its argument, so it
    // needn't capture this object.
    void inBackground(std::function<void(UsbBridgeManager&)> work);
    // Shared with queued tasks, which each hold a copy until they are done.
    std::shared_ptr<UsbBridgeManager> bridge_;
};

}  // namespace daverost
