/*
 * Opens single phone apps in scrcpy windows of their own, at most one running window per package,
 * and tracks them in singleAppProcesses. A launch validates the package, reserves it, starts
 * scrcpy and stores the process; the output watcher sets up the new display, and the termination
 * handler removes the entry and releases that display. When the last window closes and no desktop
 * remains, the handler also cleans up the phone and sends it to sleep. The map, the set of
 * launches under way and the desktop state are shared under scrcpyLock, and observers hear of
 * changes through a notification on the main queue.
 */
#include <atomic>
#include <thread>

#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessWindows.h"
#include "usb/AndroidNameRules.h"
#include "usb/LaunchGate.h"
#include "usb/LineSplitter.h"
#include "usb/PhoneShellLines.h"
#include "usb/ScrcpyCommand.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

void postSingleAppsChanged() {
    platform::postToMain([] {
        platform::NotificationCenter::defaultCenter().post(UsbBridgeManager::singleAppsChangedNotification);
    });
}

// What one window's output watcher and termination handler share: only the first display id
// of the process counts.
struct FlagBox {
    // Goes from false to true once and is not set back, so the watcher can drop all later output
    // cheaply.
    std::atomic<bool> configured{false};
    std::atomic<std::int64_t> displayId{-1};
};

}  // namespace

bool UsbBridgeManager::isValidAndroidPackageName(std::string_view name) {
    return daverost::isValidAndroidPackageName(name);
}

bool UsbBridgeManager::isValidAndroidComponent(std::string_view component) {
    return daverost::isValidAndroidComponent(component);
}

VirtualDesktopResult UsbBridgeManager::launchSingleAppWindow(const std::string& packageName,
                                                             const std::string& appName,
                                                             const std::optional<std::string>& deviceIp) {
    // Has to come first, because the name later becomes part of a shell line that runs on the
    // phone.
    if (!isValidAndroidPackageName(packageName)) {
        return VirtualDesktopResult::failure("Nieprawidłowa nazwa pakietu aplikacji: „" + appName + "”");
    }
    const std::string broughtForwardText = "Przywołano okno „" + appName + "”";
    {
        std::lock_guard guard(scrcpyLock);
        const auto found = singleAppProcesses.find(packageName);
        // An entry whose process has already ended does not count. The launch goes on and replaces
        // that entry once the new process has started.
        if (found != singleAppProcesses.end() && found->second->isRunning()) {
            const pid_t pid = found->second->pid();
            platform::postToMain([pid] { platform::activateProcessWindow(pid); });
            return VirtualDesktopResult::success(broughtForwardText);
        }
        // The launch under way opens this package's window; a second would open another.
        if (!launchingSingleApps.insert(packageName).second)
            return VirtualDesktopResult::success(broughtForwardText);
    }
    // Gives up the reservation on every return below, so a failed launch can be tried again. It is
    // built only after the insert succeeded, so a call turned away above does not erase the mark
    // of the launch that is still running. The package reference stays valid because the caller's
    // string outlives this object.
    struct LaunchFlag {
        UsbBridgeManager& self;
        const std::string& package;
        ~LaunchFlag() {
            std::lock_guard guard(self.scrcpyLock);
            self.launchingSingleApps.erase(package);
        }
    } launchFlag{*this, packageName};

    const auto launch = windowLaunchTarget(deviceIp);
    if (!launch) return VirtualDesktopResult::failure(launch.error());
    const auto adbPath = std::optional(launch->adbPath);
    const auto tools = std::optional(launch->tools);
    const std::string serial = launch->serial;

    bool needsCompatibility = false;
    {
        std::lock_guard guard(scrcpyLock);
        // Recorded even for an app window, so the later cleanup knows which phone to address. A
        // serial already set by a desktop or an earlier window is kept.
        if (!virtualDisplaySerial) virtualDisplaySerial = serial;
        // insert reports true when the package was not yet in the set. Opening the same package
        // again finds it there and skips the compatibility line.
        needsCompatibility = configuredCompatPackages.insert(packageName).second;
    }
    if (needsCompatibility) {
        runDetached([adbPath = *adbPath, serial, packageName](UsbBridgeManager& self) {
            self.sendShellLine(adbPath, serial, phoneshell::compatibilityLine(packageName));
        });
    }
    runDetached([adbPath = *adbPath, serial](UsbBridgeManager& self) {
        self.sendShellLine(adbPath, serial, phoneshell::appPreparationLine);
    });

    const auto arguments = scrcpy::singleAppArguments(
        serial, packageName, appName, scrcpy::wideAppWindowEnabled(), scrcpy::audioForwardingEnabled());
    // Only the termination handler waits on this gate. The output watcher needs neither the
    // process nor its map entry, so it may run at once.
    auto gate = std::make_shared<LaunchGate>();
    auto box = std::make_shared<FlagBox>();
    auto process = std::make_shared<std::weak_ptr<platform::WatchedProcess>>();
    std::weak_ptr<UsbBridgeManager> weak = weak_from_this();
    const std::string launchAdbPath = *adbPath;

    auto lines = std::make_shared<LineSplitter>();
    auto onOutput = [weak, box, lines, launchAdbPath, serial](std::string_view chunk) {
        if (chunk.empty() || box->configured.load()) return;
        lines->feed(chunk, [&](std::string_view line) {
            const auto id = scrcpy::displayIdInOutput(line);
            if (!id) return;
            bool expected = false;
            // One chunk can hold several lines with an id, and the check at the top is made once
            // per chunk. With ids 3 and 4 in one chunk, 3 wins the exchange and is stored, while 4
            // fails it and is ignored.
            if (!box->configured.compare_exchange_strong(expected, true)) return;
            box->displayId.store(*id);
            const auto self = weak.lock();
            if (!self) return;
            self->runDetached([launchAdbPath, serial, id = *id](UsbBridgeManager& manager) {
                manager.sendShellLine(launchAdbPath, serial,
                                      phoneshell::brightLockLine(id) + phoneshell::orientationLines(id));
                // The orientation lines are sent again after a pause that blocks a pool thread,
                // not the output watcher.
                std::this_thread::sleep_for(std::chrono::milliseconds(450));
                manager.sendShellLine(launchAdbPath, serial, phoneshell::orientationLines(id));
            });
        });
    };
    auto onTermination = [weak, gate, box, process, packageName, serial](int) {
        gate->waitOpen();
        const auto self = weak.lock();
        if (!self) return;
        // Without a display id in the output nullopt is passed on, and the handler then sends no
        // release line.
        self->handleSingleAppTermination(
            packageName, serial, process->lock(),
            box->configured.load() ? std::optional(box->displayId.load()) : std::nullopt);
    };

    auto launched = platform::WatchedProcess::start(tools->scrcpy, arguments,
                                                    scrcpy::environmentEntries(*adbPath, tools->server),
                                                    std::move(onOutput), std::move(onTermination));
    if (!launched)
        return VirtualDesktopResult::failure("Nie udało się otworzyć " + appName + ": " + launched.error());
    const auto started = *launched;
    *process = started;
    {
        std::lock_guard guard(scrcpyLock);
        // Stored before the gate opens. If the handler of a quickly ending process ran first, it
        // would find nothing to erase and the ended process would stay in the map.
        singleAppProcesses[packageName] = started;
    }
    gate->open();
    postSingleAppsChanged();
    platform::logf("UsbBridgeManager", "Uruchomiono pojedyncze okno aplikacji %s (%s)", appName.c_str(),
                   packageName.c_str());
    return VirtualDesktopResult::success("Otwarto „" + appName + "”");
}

// Runs once a window's process has ended. It drops the map entry, releases the display and, if
// this was the last window, cleans up the phone.
void UsbBridgeManager::handleSingleAppTermination(const std::string& packageName,
                                                  const std::string& launchSerial,
                                                  const std::shared_ptr<platform::WatchedProcess>& process,
                                                  std::optional<std::int64_t> displayId) {
    bool nothingLeft = false;
    {
        std::lock_guard guard(scrcpyLock);
        const auto found = singleAppProcesses.find(packageName);
        // Compares the process and not just the name. If window A closes and the same package is
        // reopened as B before this handler runs, the entry holds B, differs from A and stays, so
        // nothingLeft is false and the phone is kept awake.
        if (found != singleAppProcesses.end() && found->second == process) singleAppProcesses.erase(found);
        nothingLeft = singleAppProcesses.empty() && !scrcpyProcess;
    }
    if (displayId) {
        if (const auto adbPath = findAdbPath()) {
            runDetached([adbPath = *adbPath, launchSerial, id = *displayId](UsbBridgeManager& self) {
                self.sendShellLine(adbPath, launchSerial, phoneshell::displayReleaseLine(id));
            });
        }
    }
    // With two app windows and no desktop, the first to close leaves one entry and merely releases
    // its display. The second empties the map, so the shared state is cleared and the cleanup and
    // sleep key follow.
    if (nothingLeft) {
        TakenDesktopState taken;
        {
            std::lock_guard guard(scrcpyLock);
            taken = takeAndClearDesktopState();
        }
        if (const auto adbPath = findAdbPath()) {
            // The recorded serial goes first; the one this window was launched with serves when
            // none is recorded.
            sendCleanupAndSleepKeyDetached(*adbPath, taken.serial.value_or(launchSerial));
        }
    }
    postSingleAppsChanged();
}

// Leaves the map entry in place, as handleSingleAppTermination removes it when the process has
// ended. An unknown package does nothing.
void UsbBridgeManager::closeSingleAppWindow(const std::string& packageName) {
    std::shared_ptr<platform::WatchedProcess> process;
    {
        std::lock_guard guard(scrcpyLock);
        const auto found = singleAppProcesses.find(packageName);
        if (found != singleAppProcesses.end()) process = found->second;
    }
    if (process && process->isRunning()) process->terminate();
}

void UsbBridgeManager::closeAllSingleAppWindows() {
    std::vector<std::shared_ptr<platform::WatchedProcess>> processes;
    {
        std::lock_guard guard(scrcpyLock);
        // The pointers are copied so that terminate runs without scrcpyLock, which the termination
        // handlers also need. The copies keep the processes alive even if their entries are erased
        // meanwhile.
        for (const auto& [package, process] : singleAppProcesses) processes.push_back(process);
    }
    for (const auto& process : processes) {
        if (process->isRunning()) process->terminate();
    }
}

std::set<std::string> UsbBridgeManager::runningSingleAppPackages() {
    std::set<std::string> running;
    std::lock_guard guard(scrcpyLock);
    for (const auto& [package, process] : singleAppProcesses) {
        // An ended process can still be in the map until its handler has run, so each one is
        // asked.
        if (process->isRunning()) running.insert(package);
    }
    return running;
}

}  // namespace daverost
