#include "usb/UsbBridgeManager.h"

namespace daverost {

UsbBridgeManager& UsbBridgeManager::shared() {
    // Kept for the life of the process: detached preparation work may still hold it at exit.
    static auto* instance = new std::shared_ptr<UsbBridgeManager>(std::make_shared<UsbBridgeManager>());
    return **instance;
}

UsbBridgeManager::UsbBridgeManager() : UsbBridgeManager(Configuration{}) {}

UsbBridgeManager::UsbBridgeManager(Configuration configuration)
    : configuration_(std::move(configuration)),
      adb_({configuration_.executableDirectory, configuration_.systemAdbPaths, configuration_.adbTimeout}),
      phoneActions_(adb_,
                    [this](const std::string& adbPath, const std::optional<std::string>& deviceIp) {
                        return resolveTargetSerial(adbPath, deviceIp);
                    }),
      pairing_(adb_) {}

void UsbBridgeManager::endWindowShell() {
    std::lock_guard guard(scrcpyLock);
    if (resizeShellProcess) resizeShellProcess->closeInput();
}

UsbBridgeManager::Inspection UsbBridgeManager::inspect() {
    std::lock_guard guard(scrcpyLock);
    return {scrcpyProcess != nullptr,    virtualDisplayId,      virtualDisplaySerial,
            virtualDisplayPixelWidth,    lastAppliedVirtualDpi, cachedInstalledApps.size(),
            configuredPermissionsSerials};
}

void UsbBridgeManager::setVirtualDisplayForTesting(std::optional<std::string> serial,
                                                   std::optional<std::int64_t> displayId) {
    std::lock_guard guard(scrcpyLock);
    virtualDisplaySerial = std::move(serial);
    virtualDisplayId = displayId;
}

}  // namespace daverost
