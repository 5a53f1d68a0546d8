/*
 * Builds the one bridge object and connects its parts: the phone actions and the windows get the
 * serial lookup as a callback, and window control gets the app lists the same way. The parts share
 * one adb runner and call back into this object, so it is neither copied nor moved.
 */
#include "usb/UsbBridgeManager.h"

#include "link/AppStateServices.h"
#include "platform/MainQueue.h"
#include "platform/SharedInstance.h"
#include "usb/AndroidNameRules.h"

namespace daverost {

UsbBridgeManager& UsbBridgeManager::shared() {
    return *platform::SharedInstance<UsbBridgeManager>::process().get(
        [] { return std::make_shared<UsbBridgeManager>(); });
}

bool UsbBridgeManager::configureShared(Configuration configuration) {
    return platform::SharedInstance<UsbBridgeManager>::process().build(
        "UsbBridgeManager", [&] { return std::make_shared<UsbBridgeManager>(std::move(configuration)); });
}

UsbBridgeManager::UsbBridgeManager() : UsbBridgeManager(Configuration{}) {}

// Members are built in declaration order: the configuration comes before the runner that reads it,
// and the runner before the parts that use it.
UsbBridgeManager::UsbBridgeManager(Configuration configuration)
    : configuration_(std::move(configuration)),
      adb_({configuration_.executableDirectory, configuration_.systemAdbPaths, configuration_.adbTimeout}),
      phoneActions_(adb_,
                    [this](const std::string& adbPath, const std::optional<std::string>& deviceIp) {
                        return resolveTargetSerial(adbPath, deviceIp);
                    }),
      pairing_(adb_),
      windows_({adb_,
                [this](const std::string& adbPath, const std::optional<std::string>& deviceIp) {
                    return resolveTargetSerial(adbPath, deviceIp);
                },
                [this] { return std::weak_ptr<const void>(weak_from_this()); },
                [this] {
                    // Window control is built after the windows, so this callback may run only
                    // once construction is complete.
                    control_.closeShell();
                    if (auto* state = configuration_.appState)
                        platform::postToMain([state] { state->phoneWindowsClosed(); });
                }}),
      control_({adb_, windows_, [this] { return listAllLauncherApps(); },
                [this] { return listRecentVirtualApps(); }}) {}

bool UsbBridgeManager::isValidAndroidPackageName(std::string_view name) {
    // The namespace is needed: the bare name would find this member and recurse without end.
    return daverost::isValidAndroidPackageName(name);
}

bool UsbBridgeManager::isValidAndroidComponent(std::string_view component) {
    return daverost::isValidAndroidComponent(component);
}

UsbBridgeManager::Inspection UsbBridgeManager::inspect() {
    const auto display = windows_.display();
    Inspection inside{windows_.desktopLaunched(), display.id, display.serial, display.pixelWidth,
                      display.lastAppliedDpi};
    // Taken only after the window values are read, so the two locks aren't nested; the copy may
    // therefore mix two slightly different moments.
    std::lock_guard guard(cacheLock_);
    inside.cachedInstalledApps = cachedInstalledApps.size();
    inside.configuredPermissionsSerials = configuredPermissionsSerials;
    return inside;
}

}  // namespace daverost
