#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "usb/DesktopNavBarServices.h"
#include "usb/RunningTasks.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

std::optional<std::string> UsbBridgeManager::getForegroundAppPackage() {
    const auto adbPath = findAdbPath();
    if (!adbPath) return std::nullopt;
    const auto address = platform::Defaults::standard().string("daverost_last_phone_ip");
    const auto serial = resolveTargetSerial(*adbPath, address).serial;
    if (!serial) return std::nullopt;
    const auto result = runAdb(*adbPath, {"-s", *serial, "shell", runningtasks::foregroundQueryLine()});
    return runningtasks::foregroundPackageInOutput(result.output);
}

std::vector<VirtualAppTask> UsbBridgeManager::listRecentVirtualApps() {
    const auto adbPath = findAdbPath();
    if (!adbPath) return {};
    std::optional<std::string> serial;
    std::optional<std::int64_t> displayId;
    bool cacheEmpty = false;
    {
        std::lock_guard guard(scrcpyLock);
        serial = virtualDisplaySerial;
        displayId = virtualDisplayId;
        cacheEmpty = cachedInstalledApps.empty();
    }
    if (!serial || !displayId) return {};
    // Fills the cache with the apps' names and icons.
    if (cacheEmpty) listAllLauncherApps();

    const auto result = runAdb(*adbPath, {"-s", *serial, "shell", runningtasks::taskListingLine(*displayId)});
    std::vector<VirtualAppTask> cached;
    {
        std::lock_guard guard(scrcpyLock);
        cached = cachedInstalledApps;
    }
    auto listing = runningtasks::parseTaskListing(result.output, cached);
    platform::postToMain([focused = listing.homeFocused] {
        if (auto* dock = DesktopNavBarServices::current()) dock->setDesktopHomeFocused(focused);
    });
    return std::move(listing.apps);
}

}  // namespace daverost
