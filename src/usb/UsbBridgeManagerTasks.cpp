/*
 * Asks the phone through adb which app is in the foreground and which tasks are open on the
 * virtual display. The raw output is parsed by the runningtasks functions, with the cached app
 * list supplying names and icons. Without adb or a target phone the answer is empty. Listing tasks
 * also tells the dock whether the desktop's home screen has focus.
 */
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
    const auto display = windows_.display();
    const auto& serial = display.serial;
    const auto& displayId = display.id;
    bool cacheEmpty = false;
    {
        std::lock_guard guard(cacheLock_);
        cacheEmpty = cachedInstalledApps.empty();
    }
    if (!serial || !displayId) return {};
    // Fills the cache with the apps' names and icons.
    if (cacheEmpty) listAllLauncherApps();

    const auto result = runAdb(*adbPath, {"-s", *serial, "shell", runningtasks::taskListingLine(*displayId)});
    std::vector<VirtualAppTask> cached;
    {
        std::lock_guard guard(cacheLock_);
        // Copied only now, so that a list fetched just above is included and parsing runs without
        // the lock.
        cached = cachedInstalledApps;
    }
    auto listing = runningtasks::parseTaskListing(result.output, cached);
    // The weak owner lets the block do nothing if the manager is gone by the time the main queue
    // runs it.
    platform::postToMain([owner = weak_from_this(), focused = listing.homeFocused] {
        const auto alive = owner.lock();
        if (auto* dock = alive ? alive->dock() : nullptr) dock->setDesktopHomeFocused(focused);
    });
    return std::move(listing.apps);
}

}  // namespace daverost
