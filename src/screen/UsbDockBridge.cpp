/*
 * Carries the dock's requests to the shared USB bridge manager along two paths. Listing apps and
 * the commands sent through inBackground run on workers, so the caller doesn't wait for adb. The
 * remaining methods call the manager directly on the caller's thread and return when it does. The
 * manager must not be null, because every path dereferences it without a check.
 */
#include "screen/UsbDockBridge.h"

#include "platform/WorkQueue.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

UsbDockBridge::UsbDockBridge(std::shared_ptr<UsbBridgeManager> bridge) : bridge_(std::move(bridge)) {}

// The task holds its own shared pointer, so the manager outlives this object if work is still
// pending. Nothing reports completion or a result to the caller.
void UsbDockBridge::inBackground(std::function<void(UsbBridgeManager&)> work) {
    platform::WorkPool::global().async([bridge = bridge_, work = std::move(work)] { work(*bridge); });
}

void UsbDockBridge::listAllLauncherApps(AppList done) {
    // A local copy is captured instead of this, so the listing can finish after the dock bridge is
    // gone.
    auto bridge = bridge_;
    platform::runInBackground<std::vector<VirtualAppTask>>([bridge] { return bridge->listAllLauncherApps(); },
                                                           std::move(done));
}

void UsbDockBridge::listRecentVirtualApps(AppList done) {
    auto bridge = bridge_;
    platform::runInBackground<std::vector<VirtualAppTask>>(
        [bridge] { return bridge->listRecentVirtualApps(); }, std::move(done));
}

void UsbDockBridge::closeVirtualApp(const std::string& packageName, std::optional<std::int64_t> taskId) {
    // Arguments are captured by value, since the caller's string may be gone by the time the
    // worker runs.
    inBackground(
        [packageName, taskId](UsbBridgeManager& bridge) { bridge.closeVirtualApp(packageName, taskId); });
}

void UsbDockBridge::openDesktopHome() {
    inBackground([](UsbBridgeManager& bridge) { bridge.openDesktopHome(); });
}

void UsbDockBridge::sendVirtualDisplayKey(std::int64_t keyCode) {
    inBackground([keyCode](UsbBridgeManager& bridge) { bridge.sendVirtualDisplayKey(keyCode); });
}

void UsbDockBridge::switchToVirtualApp(const std::string& component, std::optional<bool> windowed,
                                       bool forceModeChange) {
    inBackground([component, windowed, forceModeChange](UsbBridgeManager& bridge) {
        bridge.switchToVirtualApp(component, windowed, forceModeChange);
    });
}

void UsbDockBridge::openWifiSettingsOnVirtualDisplay() {
    inBackground([](UsbBridgeManager& bridge) { bridge.openWifiSettingsOnVirtualDisplay(); });
}

void UsbDockBridge::adaptVirtualDisplayDensity(double windowWidth) {
    inBackground([windowWidth](UsbBridgeManager& bridge) { bridge.adaptVirtualDisplayDensity(windowWidth); });
}

// Answered at once from the calling thread, because the result is returned and not passed to a
// callback.
std::set<std::string> UsbDockBridge::runningSingleAppPackages() {
    return bridge_->runningSingleAppPackages();
}

bool UsbDockBridge::launcherListReachedAdb() {
    return bridge_->launcherListReachedAdb();
}

void UsbDockBridge::closeSingleAppWindow(const std::string& packageName) {
    bridge_->closeSingleAppWindow(packageName);
}

void UsbDockBridge::closeAllSingleAppWindows() {
    bridge_->closeAllSingleAppWindows();
}

void UsbDockBridge::terminateDesktopProcess() {
    bridge_->stopVirtualDesktop();
}

}  // namespace daverost
