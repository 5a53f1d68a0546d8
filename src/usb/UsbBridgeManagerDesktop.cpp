/*
 * Starts, watches and ends the scrcpy process that shows the phone's virtual desktop, and prepares
 * and cleans up the phone around it. A launch resolves adb, the tools and a serial, starts the
 * process and publishes it; the output watcher then finds the display id and sets that display up,
 * and the termination handler clears the state. The process, display id, serial and launch flag
 * are shared with the single-app windows under scrcpyLock. Shell lines of a launch or a
 * termination run on a worker pool, while cleanup on exit sends them from the calling thread.
 */
#include <thread>

#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/MainThreadRead.h"
#include "platform/ScreenInfo.h"
#include "platform/WorkQueue.h"
#include "usb/AdbOutput.h"
#include "usb/DesktopGeometry.h"
#include "usb/DesktopNavBarServices.h"
#include "usb/LaunchGate.h"
#include "usb/LineSplitter.h"
#include "usb/PhoneShellLines.h"
#include "usb/ScrcpyCommand.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

const char* const missingToolsText = "Brak wbudowanego komponentu scrcpy/adb w Daverost.app";
const char* const noAdbDeviceText = "Brak połączenia ADB z telefonem.";

void showDock(pid_t pid) {
    // The dock is looked up when the block runs on the main queue, so any thread may call this,
    // and a missing dock is skipped.
    platform::postToMain([pid] {
        if (auto* dock = DesktopNavBarServices::current()) dock->show(pid);
    });
}

void hideDock() {
    platform::postToMain([] {
        if (auto* dock = DesktopNavBarServices::current()) dock->hide();
    });
}

}  // namespace

// The job holds the manager weakly while it waits in the pool and strongly while it runs, so
// queued work does not prolong the manager's life and is dropped once it is gone. The manager must
// be owned by a shared_ptr, otherwise weak_from_this is empty and the work is not run.
void UsbBridgeManager::runDetached(std::function<void(UsbBridgeManager&)> work) {
    std::weak_ptr<UsbBridgeManager> weak = weak_from_this();
    platform::WorkPool::global().async([weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

void UsbBridgeManager::sendCleanupAndSleepKeyDetached(const std::string& adbPath, const std::string& serial) {
    // Both lines share one job to keep their order. As two jobs in the pool, the sleep key could
    // overtake the cleanup.
    runDetached([adbPath, serial](UsbBridgeManager& self) {
        self.sendShellLine(adbPath, serial, phoneshell::globalCleanupLine);
        self.sendShellLine(adbPath, serial, phoneshell::sleepKeyLine);
    });
}

// Gathers what both kinds of window launch need, and fails with a text for the user before any
// process is started. Missing tools are reported ahead of a missing phone, and the resolver's own
// error is preferred to the general one.
platform::Result<UsbBridgeManager::WindowLaunchTarget> UsbBridgeManager::windowLaunchTarget(
    const std::optional<std::string>& deviceIp) {
    using Launch = platform::Result<WindowLaunchTarget>;
    const auto adbPath = findAdbPath();
    const auto tools = findScrcpyPaths();
    if (!adbPath || !tools) return Launch::failure(missingToolsText);
    const auto target = resolveTargetSerial(*adbPath, deviceIp);
    if (!target.serial) return Launch::failure(target.error.value_or(noAdbDeviceText));
    return WindowLaunchTarget{*adbPath, *tools, *target.serial};
}

std::optional<pid_t> UsbBridgeManager::currentScrcpyPid() {
    std::lock_guard guard(scrcpyLock);
    if (scrcpyProcess && scrcpyProcess->isRunning()) return scrcpyProcess->pid();
    return std::nullopt;
}

// Call with scrcpyLock held, since it does not lock by itself. The scrcpy process is handed back
// still running if it was, so the caller can terminate it after releasing the lock; the resize
// shell is ended here.
UsbBridgeManager::TakenDesktopState UsbBridgeManager::takeAndClearDesktopState() {
    TakenDesktopState taken{std::move(scrcpyProcess), std::move(virtualDisplaySerial)};
    scrcpyProcess.reset();
    virtualDisplayId.reset();
    // A moved-from optional still counts as set, so without this reset the next launch would take
    // the emptied string for a recorded serial.
    virtualDisplaySerial.reset();
    if (resizeShellProcess) {
        resizeShellProcess->closeInput();
        resizeShellProcess->terminate();
        resizeShellProcess.reset();
    }
    return taken;
}

// Success means that the process was started, not that the desktop is visible: the display id
// arrives later through onOutput.
VirtualDesktopResult UsbBridgeManager::launchVirtualDesktop(const std::optional<std::string>& deviceIp,
                                                            bool fullscreen) {
    {
        std::lock_guard guard(scrcpyLock);
        // A launch still under way will open the window; a second one would open another.
        if ((scrcpyProcess && scrcpyProcess->isRunning()) || desktopLaunching) {
            return VirtualDesktopResult::success("Pulpit już uruchomiony");
        }
        // Set under the same lock as the check above, so two simultaneous calls cannot both pass
        // it.
        desktopLaunching = true;
    }
    // Clears the flag on every return below, failures included; a flag left set would block all
    // later launches. The destructor takes scrcpyLock, so the guards in this function sit in inner
    // scopes that end before it runs.
    struct LaunchFlag {
        UsbBridgeManager& self;
        ~LaunchFlag() {
            std::lock_guard guard(self.scrcpyLock);
            self.desktopLaunching = false;
        }
    } launchFlag{*this};

    const auto launch = windowLaunchTarget(deviceIp);
    if (!launch) return VirtualDesktopResult::failure(launch.error());
    const auto adbPath = std::optional(launch->adbPath);
    const auto tools = std::optional(launch->tools);
    const std::string serial = launch->serial;

    const DesktopGeometry geometry = platform::readOnMain([] {
        const auto screens = platform::ScreenInfo::current();
        return computeDesktopGeometry(screens ? screens->mainScreen() : std::nullopt);
    });
    const std::string newDisplay = geometry.displaySpecification();
    {
        std::lock_guard guard(scrcpyLock);
        // Keeps a serial that an app window may already have recorded. It is replaced further
        // down, once the process has really started.
        if (!virtualDisplaySerial) virtualDisplaySerial = serial;
        virtualDisplayPixelWidth = geometry.pixelW;
        lastAppliedVirtualDpi = geometry.initDpi;
    }

    runDetached([adbPath = *adbPath, serial](UsbBridgeManager& self) {
        self.sendShellLine(adbPath, serial, phoneshell::desktopPreparationLine);
    });

    const auto arguments =
        scrcpy::desktopArguments(serial, geometry, scrcpy::audioForwardingEnabled(), fullscreen);
    // Holds both callbacks back until the pid and the process are stored. Output or an exit can
    // arrive as soon as start is called, and a handler running that early would see pid 0 and no
    // process to compare with.
    auto gate = std::make_shared<LaunchGate>();
    auto lines = std::make_shared<LineSplitter>();
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    std::weak_ptr<UsbBridgeManager> weak = weak_from_this();
    const std::string launchAdbPath = *adbPath;

    auto onOutput = [weak, gate, lines, pid, launchAdbPath, serial](std::string_view chunk) {
        gate->waitOpen();
        lines->feed(chunk, [&](std::string_view line) {
            const auto id = scrcpy::displayIdInOutput(line);
            if (!id) return;
            const auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->scrcpyLock);
                // scrcpy may print the same id more than once. For the ids 5, 5, 7 the display is
                // set up for 5, skipped for the repeat, and set up again for 7.
                if (self->virtualDisplayId == id) return;
                self->virtualDisplayId = id;
            }
            platform::logf("UsbBridgeManager", "Wykryto ID wirtualnego ekranu: %lld",
                           static_cast<long long>(*id));
            self->setUpDesktopDisplayDetached(launchAdbPath, serial, *id);
            showDock(pid->load());
        });
    };
    // Filled in after the start, because the handler has to be built before the process exists. It
    // is weak so that a handler kept by the process does not keep that same process alive.
    auto ended = std::make_shared<std::weak_ptr<platform::WatchedProcess>>();
    auto onTermination = [weak, gate, serial, ended](int) {
        gate->waitOpen();
        const auto self = weak.lock();
        if (!self) return;
        self->handleDesktopTermination(serial, ended->lock());
    };

    auto launched = platform::WatchedProcess::start(tools->scrcpy, arguments,
                                                    scrcpy::environmentEntries(*adbPath, tools->server),
                                                    std::move(onOutput), std::move(onTermination));
    if (!launched) return VirtualDesktopResult::failure("Błąd uruchomienia pulpitu: " + launched.error());
    const auto process = *launched;

    pid->store(process->pid());
    *ended = process;
    {
        std::lock_guard guard(scrcpyLock);
        scrcpyProcess = process;
        virtualDisplaySerial = serial;
    }
    // Must come after the pid, the weak reference and scrcpyProcess are stored, since the waiting
    // callbacks read all three.
    gate->open();
    showDock(process->pid());
    const std::string transport = adb::isWifiSerial(serial) ? "Wi-Fi" : "USB-C";
    platform::logf("UsbBridgeManager", "Uruchomiono uniwersalny wirtualny pulpit %s (%s)", newDisplay.c_str(),
                   transport.c_str());
    return VirtualDesktopResult::success("Pulpit 1180×750 Retina (" + transport + ")");
}

void UsbBridgeManager::setUpDesktopDisplayDetached(const std::string& adbPath, const std::string& serial,
                                                   std::int64_t displayId) {
    runDetached([adbPath, serial, displayId](UsbBridgeManager& self) {
        const std::string start =
            phoneshell::desktopStartLine(displayId) + phoneshell::orientationLines(displayId);
        // The brightness line goes out with the first send alone; the repeat carries the start and
        // orientation lines. The pause between them occupies a pool thread, not the caller.
        self.sendShellLine(adbPath, serial, phoneshell::brightLockLine(displayId) + start);
        // The display's window manager settles its first layout meanwhile; the second start
        // catches a phone that dropped the first.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        self.sendShellLine(adbPath, serial, start);
    });
}

void UsbBridgeManager::handleDesktopTermination(const std::string& launchSerial,
                                                const std::shared_ptr<platform::WatchedProcess>& process) {
    std::optional<std::int64_t> displayId;
    std::size_t singleApps = 0;
    TakenDesktopState taken;
    {
        std::lock_guard guard(scrcpyLock);
        // The handler runs a moment after scrcpy ended: a desktop launched meanwhile is not ours
        // to clear, nor its phone to put to sleep.
        if ((scrcpyProcess && scrcpyProcess != process) || desktopLaunching) return;
        // Read before takeAndClearDesktopState, which resets the id that the release line below
        // needs.
        displayId = virtualDisplayId;
        singleApps = singleAppProcesses.size();
        taken = takeAndClearDesktopState();
    }
    const auto adbPath = findAdbPath();
    if (displayId && adbPath) {
        runDetached([adbPath = *adbPath, launchSerial, id = *displayId](UsbBridgeManager& self) {
            self.sendShellLine(adbPath, launchSerial, phoneshell::displayReleaseLine(id));
        });
    }
    // The phone is cleaned up and put to sleep when no app window is left. If the desktop closes
    // with two app windows open, singleApps is 2, so only the desktop's display is released; the
    // handler of the last app window does the rest.
    if (singleApps == 0 && adbPath)
        sendCleanupAndSleepKeyDetached(*adbPath, taken.serial.value_or(launchSerial));
    hideDock();
}

// Only asks the process to end. The shared state is cleared by handleDesktopTermination, which
// takes the same lock, so terminate is called after the lock is released.
void UsbBridgeManager::stopVirtualDesktop() {
    std::shared_ptr<platform::WatchedProcess> process;
    {
        std::lock_guard guard(scrcpyLock);
        process = scrcpyProcess;
    }
    if (process && process->isRunning()) process->terminate();
}

void UsbBridgeManager::cleanupVirtualDesktopOnExit() {
    std::map<std::string, std::shared_ptr<platform::WatchedProcess>> singleApps;
    {
        std::lock_guard guard(scrcpyLock);
        // Emptying the map first means that the termination handlers of these windows find no
        // entry of their own to erase.
        singleApps.swap(singleAppProcesses);
    }
    for (const auto& [package, process] : singleApps) {
        if (process->isRunning()) process->terminate();
    }
    TakenDesktopState taken;
    {
        std::lock_guard guard(scrcpyLock);
        taken = takeAndClearDesktopState();
    }
    if (taken.proc && taken.proc->isRunning()) taken.proc->terminate();
    // No recorded serial means that there is no phone to clean up.
    if (!taken.serial) return;
    if (const auto adbPath = findAdbPath()) {
        // Sent directly rather than through runDetached, because a job still waiting in the pool
        // could be lost when the program exits.
        sendShellLine(*adbPath, *taken.serial, phoneshell::globalCleanupLine);
        sendShellLine(*adbPath, *taken.serial, phoneshell::sleepKeyLine);
    }
}

}  // namespace daverost
