/*
 * Opens, tracks and closes one scrcpy window per app package, keeping the processes in
 * singleAppProcesses_ under lock_. A launch for a package whose window is running brings that
 * window forward; otherwise it starts scrcpy, records the process and announces the change. The
 * output supplies the window's own display id for the phone's set-up, and the termination handler
 * uses the same id to release the display. The close methods just terminate processes: the handler
 * does the bookkeeping and, when neither app windows nor a desktop remain, sends the phone the
 * clean-up and sleep lines.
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
#include "usb/ScrcpyWindows.h"

namespace daverost {

namespace {

void postSingleAppsChanged() {
    platform::postToMain([] {
        platform::NotificationCenter::defaultCenter().post(ScrcpyWindows::singleAppsChangedNotification);
    });
}

// What one window's output watcher and termination handler share: only the first display id
// of the process counts.
struct FlagBox {
    std::atomic<bool> configured{false};
    std::atomic<std::int64_t> displayId{-1};
};

}  // namespace

VirtualDesktopResult ScrcpyWindows::launchSingleAppWindow(const std::string& packageName,
                                                          const std::string& appName,
                                                          const std::optional<std::string>& deviceIp) {
    // The name goes into a phone shell line and the --start-app argument, so it is checked before
    // either is built or any state is touched.
    if (!isValidAndroidPackageName(packageName)) {
        return VirtualDesktopResult::failure("Nieprawidłowa nazwa pakietu aplikacji: „" + appName + "”");
    }
    const std::string broughtForwardText = "Przywołano okno „" + appName + "”";
    {
        std::lock_guard guard(lock_);
        const auto found = singleAppProcesses_.find(packageName);
        // An entry whose process has ended but whose handler hasn't run yet doesn't count; the
        // launch goes on and replaces it below.
        if (found != singleAppProcesses_.end() && found->second->isRunning()) {
            const pid_t pid = found->second->pid();
            platform::postToMain([pid] { platform::activateProcessWindow(pid); });
            return VirtualDesktopResult::success(broughtForwardText);
        }
        // The launch under way opens this package's window; a second would open another.
        if (!launchingSingleApps_.insert(packageName).second)
            return VirtualDesktopResult::success(broughtForwardText);
    }
    // The package is held by reference, which works because the parameter outlives this local.
    // Erasing it on each way out lets a later launch of the package through after a failure too.
    struct LaunchFlag {
        ScrcpyWindows& self;
        const std::string& package;
        ~LaunchFlag() {
            std::lock_guard guard(self.lock_);
            self.launchingSingleApps_.erase(package);
        }
    } launchFlag{*this, packageName};

    const auto launch = windowLaunchTarget(deviceIp);
    if (!launch) return VirtualDesktopResult::failure(launch.error());
    const auto adbPath = std::optional(launch->adbPath);
    const auto tools = std::optional(launch->tools);
    const std::string serial = launch->serial;

    bool needsCompatibility = false;
    {
        std::lock_guard guard(lock_);
        if (!display_.serial) display_.serial = serial;
        // insert reports true just the first time, and the set is only added to, so the
        // compatibility line is sent once per package while this object lives.
        needsCompatibility = configuredCompatPackages_.insert(packageName).second;
    }
    if (needsCompatibility) {
        runDetached([adbPath = *adbPath, serial, packageName](ScrcpyWindows& self) {
            self.deps_.adb.shell(adbPath, serial, phoneshell::compatibilityLine(packageName));
        });
    }
    runDetached([adbPath = *adbPath, serial](ScrcpyWindows& self) {
        self.deps_.adb.shell(adbPath, serial, phoneshell::appPreparationLine);
    });

    const auto arguments = scrcpy::singleAppArguments(
        serial, packageName, appName, scrcpy::wideAppWindowEnabled(), scrcpy::audioForwardingEnabled());
    auto gate = std::make_shared<LaunchGate>();
    auto box = std::make_shared<FlagBox>();
    auto process = std::make_shared<std::weak_ptr<platform::WatchedProcess>>();
    const std::weak_ptr<const void> owner = deps_.owner();
    const std::string launchAdbPath = *adbPath;

    auto lines = std::make_shared<LineSplitter>();
    // No gate here, unlike in the desktop launch: nothing this callback reads is set after
    // start().
    auto onOutput = [this, owner, box, lines, launchAdbPath, serial](std::string_view chunk) {
        if (chunk.empty() || box->configured.load()) return;
        lines->feed(chunk, [&](std::string_view line) {
            const auto id = scrcpy::displayIdInOutput(line);
            if (!id) return;
            bool expected = false;
            // Reports of "(id=5)" and then "(id=6)" leave 5 in place: the first exchange flips the
            // flag and the second fails. This also covers two reports in one chunk, which the
            // check at the top of the callback can't catch.
            if (!box->configured.compare_exchange_strong(expected, true)) return;
            box->displayId.store(*id);
            const auto alive = owner.lock();
            if (!alive) return;
            runDetached([launchAdbPath, serial, id = *id](ScrcpyWindows& self) {
                self.deps_.adb.shell(launchAdbPath, serial,
                                     phoneshell::brightLockLine(id) + phoneshell::orientationLines(id));
                std::this_thread::sleep_for(std::chrono::milliseconds(450));
                self.deps_.adb.shell(launchAdbPath, serial, phoneshell::orientationLines(id));
            });
        });
    };
    auto onTermination = [this, owner, gate, box, process, packageName, serial](int) {
        // Waits until the process is in the map. Otherwise a scrcpy that ends at once could be
        // handled first and recorded as a window afterwards.
        gate->waitOpen();
        const auto alive = owner.lock();
        if (!alive) return;
        handleSingleAppTermination(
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
        std::lock_guard guard(lock_);
        singleAppProcesses_[packageName] = started;
    }
    gate->open();
    postSingleAppsChanged();
    platform::logf("UsbBridgeManager", "Uruchomiono pojedyncze okno aplikacji %s (%s)", appName.c_str(),
                   packageName.c_str());
    return VirtualDesktopResult::success("Otwarto „" + appName + "”");
}

void ScrcpyWindows::handleSingleAppTermination(const std::string& packageName,
                                               const std::string& launchSerial,
                                               const std::shared_ptr<platform::WatchedProcess>& process,
                                               std::optional<std::int64_t> displayId) {
    bool nothingLeft = false;
    {
        std::lock_guard guard(lock_);
        const auto found = singleAppProcesses_.find(packageName);
        // The process is compared too: a window reopened for the same package may have replaced
        // this one, and its entry must stay.
        if (found != singleAppProcesses_.end() && found->second == process) singleAppProcesses_.erase(found);
        // With windows A and B open and no desktop, the end of A leaves the map non-empty and just
        // its display is released; the end of B makes this true, and the phone is also cleaned up
        // and put to sleep.
        nothingLeft = singleAppProcesses_.empty() && !desktopProcess_;
    }
    // Empty when scrcpy ended before reporting an id; there is then no display to name in the
    // release line.
    if (displayId) {
        if (const auto adbPath = deps_.adb.findAdbPath()) {
            runDetached([adbPath = *adbPath, launchSerial, id = *displayId](ScrcpyWindows& self) {
                self.deps_.adb.shell(adbPath, launchSerial, phoneshell::displayReleaseLine(id));
            });
        }
    }
    if (nothingLeft) {
        TakenDesktopState taken;
        {
            std::lock_guard guard(lock_);
            taken = takeAndClearDesktopState();
        }
        if (const auto adbPath = deps_.adb.findAdbPath()) {
            sendCleanupAndSleepKeyDetached(*adbPath, taken.serial.value_or(launchSerial));
        }
    }
    postSingleAppsChanged();
}

void ScrcpyWindows::closeSingleAppWindow(const std::string& packageName) {
    std::shared_ptr<platform::WatchedProcess> process;
    {
        std::lock_guard guard(lock_);
        const auto found = singleAppProcesses_.find(packageName);
        if (found != singleAppProcesses_.end()) process = found->second;
    }
    if (process && process->isRunning()) process->terminate();
}

void ScrcpyWindows::closeAllSingleAppWindows() {
    // Copied so that terminate() runs without lock_, which the termination handlers take, and so
    // that entries they erase can't disturb the loop.
    std::vector<std::shared_ptr<platform::WatchedProcess>> processes;
    {
        std::lock_guard guard(lock_);
        for (const auto& [package, process] : singleAppProcesses_) processes.push_back(process);
    }
    for (const auto& process : processes) {
        if (process->isRunning()) process->terminate();
    }
}

std::set<std::string> ScrcpyWindows::runningSingleAppPackages() {
    std::set<std::string> running;
    std::lock_guard guard(lock_);
    for (const auto& [package, process] : singleAppProcesses_) {
        // A window that has ended stays in the map until its handler runs, so being listed there
        // is not enough.
        if (process->isRunning()) running.insert(package);
    }
    return running;
}

}  // namespace daverost
