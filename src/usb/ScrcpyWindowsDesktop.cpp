/*
 * Runs the virtual desktop's scrcpy window from launch to clean-up, and holds helpers that
 * single-app windows use too. A launch finds the tools and the phone, computes the geometry on the
 * main thread, starts scrcpy and records the process; its output then supplies the display id,
 * which triggers the phone's set-up and the dock. When the process ends, its handler clears the
 * shared state, releases the display and, with no app windows left, sends the phone to sleep. The
 * process and display state is touched under lock_, while adb work goes to the pool or runs with
 * the lock released.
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
#include "usb/ScrcpyWindows.h"

namespace daverost {

namespace {

const char* const missingToolsText =
    "Brak programu scrcpy lub adb. Zainstaluj je poleceniem: sudo apt install adb scrcpy";
const char* const noAdbDeviceText = "Brak połączenia ADB z telefonem.";

}  // namespace

void ScrcpyWindows::showDock(pid_t pid) {
    // dock_ belongs to the main thread, so it is read inside the posted call, not here. `this` is
    // used only once the owner is locked, and `alive` then keeps the owner in place until the call
    // ends.
    platform::postToMain([owner = deps_.owner(), this, pid] {
        if (const auto alive = owner.lock(); alive && dock_) dock_->show(pid);
    });
}

void ScrcpyWindows::hideDock() {
    platform::postToMain([owner = deps_.owner(), this] {
        if (const auto alive = owner.lock(); alive && dock_) dock_->hide();
    });
}

void ScrcpyWindows::runDetached(std::function<void(ScrcpyWindows&)> work) {
    // The owner is taken now, while the caller still has it alive, and locked when the work
    // starts; from then on it stays alive even through a slow adb run.
    platform::WorkPool::global().async([owner = deps_.owner(), this, work = std::move(work)] {
        if (const auto alive = owner.lock()) work(*this);
    });
}

void ScrcpyWindows::sendCleanupAndSleepKeyDetached(const std::string& adbPath, const std::string& serial) {
    runDetached([adbPath, serial](ScrcpyWindows& self) {
        self.deps_.adb.shell(adbPath, serial, phoneshell::globalCleanupLine);
        self.deps_.adb.shell(adbPath, serial, phoneshell::sleepKeyLine);
    });
}

platform::Result<ScrcpyWindows::WindowLaunchTarget> ScrcpyWindows::windowLaunchTarget(
    const std::optional<std::string>& deviceIp) {
    using Launch = platform::Result<WindowLaunchTarget>;
    const auto adbPath = deps_.adb.findAdbPath();
    const auto tools = deps_.adb.findScrcpyPaths();
    if (!adbPath || !tools) return Launch::failure(missingToolsText);
    const auto target = deps_.resolveTarget(*adbPath, deviceIp);
    if (!target.serial) return Launch::failure(target.error.value_or(noAdbDeviceText));
    return WindowLaunchTarget{*adbPath, *tools, *target.serial};
}

std::optional<pid_t> ScrcpyWindows::currentScrcpyPid() {
    std::lock_guard guard(lock_);
    if (desktopProcess_ && desktopProcess_->isRunning()) return desktopProcess_->pid();
    return std::nullopt;
}

bool ScrcpyWindows::desktopLaunched() {
    std::lock_guard guard(lock_);
    return desktopProcess_ != nullptr;
}

ScrcpyWindows::TakenDesktopState ScrcpyWindows::takeAndClearDesktopState() {
    TakenDesktopState taken{std::move(desktopProcess_), std::move(display_.serial)};
    desktopProcess_.reset();
    display_.id.reset();
    // Moving from an optional leaves it holding a moved-from string, so without this reset
    // display_.serial would still count as set.
    display_.serial.reset();
    // Runs with lock_ held: a callback that called a locking method of this class would deadlock.
    if (deps_.displayCleared) deps_.displayCleared();
    return taken;
}

VirtualDesktopResult ScrcpyWindows::launchVirtualDesktop(const std::optional<std::string>& deviceIp,
                                                         bool fullscreen) {
    {
        std::lock_guard guard(lock_);
        // A launch still under way will open the window; a second one would open another.
        if ((desktopProcess_ && desktopProcess_->isRunning()) || desktopLaunching_) {
            return VirtualDesktopResult::success("Pulpit już uruchomiony");
        }
        desktopLaunching_ = true;
    }
    // Clears the flag on each way out, including the failures below. Its destructor takes lock_
    // itself, which is why the guard above sits in a block that has already ended.
    struct LaunchFlag {
        ScrcpyWindows& self;
        ~LaunchFlag() {
            std::lock_guard guard(self.lock_);
            self.desktopLaunching_ = false;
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
        // densityToApply measures changes from these values, so they must match the display about
        // to be created. A serial left by an app window stays until scrcpy has started; the block
        // after the launch then puts this phone in its place.
        std::lock_guard guard(lock_);
        if (!display_.serial) display_.serial = serial;
        display_.pixelWidth = geometry.pixelW;
        display_.lastAppliedDpi = geometry.initDpi;
    }

    runDetached([adbPath = *adbPath, serial](ScrcpyWindows& self) {
        self.deps_.adb.shell(adbPath, serial, phoneshell::desktopPreparationLine);
    });

    const auto arguments =
        scrcpy::desktopArguments(serial, geometry, scrcpy::audioForwardingEnabled(), fullscreen);
    auto gate = std::make_shared<LaunchGate>();
    auto lines = std::make_shared<LineSplitter>();
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    const std::weak_ptr<const void> owner = deps_.owner();
    const std::string launchAdbPath = *adbPath;

    auto onOutput = [this, owner, gate, lines, pid, launchAdbPath, serial](std::string_view chunk) {
        // Output can arrive before the code after start() has stored the pid and the process; the
        // gate holds it back until then.
        gate->waitOpen();
        // A chunk may end inside "(id=12)", and displayIdInOutput needs the closing bracket, so it
        // is given lines, not raw chunks.
        lines->feed(chunk, [&](std::string_view line) {
            const auto id = scrcpy::displayIdInOutput(line);
            if (!id) return;
            const auto alive = owner.lock();
            if (!alive) return;
            {
                std::lock_guard guard(lock_);
                // A repeated report of the same id stops here, so the set-up isn't run again for
                // it.
                if (display_.id == id) return;
                display_.id = id;
            }
            platform::logf("UsbBridgeManager", "Wykryto ID wirtualnego ekranu: %lld",
                           static_cast<long long>(*id));
            setUpDesktopDisplayDetached(launchAdbPath, serial, *id);
            showDock(pid->load());
        });
    };
    // Weak, so the termination handler given to the process doesn't keep that process alive. It is
    // filled in before the gate opens.
    auto ended = std::make_shared<std::weak_ptr<platform::WatchedProcess>>();
    auto onTermination = [this, owner, gate, serial, ended](int) {
        gate->waitOpen();
        const auto alive = owner.lock();
        if (!alive) return;
        handleDesktopTermination(serial, ended->lock());
    };

    auto launched = platform::WatchedProcess::start(tools->scrcpy, arguments,
                                                    scrcpy::environmentEntries(*adbPath, tools->server),
                                                    std::move(onOutput), std::move(onTermination));
    if (!launched) return VirtualDesktopResult::failure("Błąd uruchomienia pulpitu: " + launched.error());
    const auto process = *launched;

    pid->store(process->pid());
    *ended = process;
    {
        std::lock_guard guard(lock_);
        desktopProcess_ = process;
        display_.serial = serial;
    }
    // Opens after pid, ended and desktopProcess_ are set and with lock_ released, since the
    // waiting callbacks read the first two and take the lock.
    gate->open();
    showDock(process->pid());
    const std::string transport = adb::isWifiSerial(serial) ? "Wi-Fi" : "USB-C";
    platform::logf("UsbBridgeManager", "Uruchomiono uniwersalny wirtualny pulpit %s (%s)", newDisplay.c_str(),
                   transport.c_str());
    return VirtualDesktopResult::success("Pulpit " + std::to_string(geometry.pixelW) + "×" +
                                         std::to_string(geometry.pixelH) + " (" + transport + ")");
}

void ScrcpyWindows::setUpDesktopDisplayDetached(const std::string& adbPath, const std::string& serial,
                                                std::int64_t displayId) {
    runDetached([adbPath, serial, displayId](ScrcpyWindows& self) {
        const std::string start =
            phoneshell::desktopStartLine(displayId) + phoneshell::orientationLines(displayId);
        // The lock line goes out once; the second run repeats just the start and orientation
        // lines. The pause blocks a pool thread, not the output callback that asked for this.
        self.deps_.adb.shell(adbPath, serial, phoneshell::brightLockLine(displayId) + start);
        // The display's window manager settles its first layout meanwhile; the second start
        // catches a phone that dropped the first.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        self.deps_.adb.shell(adbPath, serial, start);
    });
}

void ScrcpyWindows::handleDesktopTermination(const std::string& launchSerial,
                                             const std::shared_ptr<platform::WatchedProcess>& process) {
    std::optional<std::int64_t> displayId;
    std::size_t singleApps = 0;
    TakenDesktopState taken;
    {
        std::lock_guard guard(lock_);
        // The handler runs a moment after scrcpy ended: a desktop launched meanwhile is not ours
        // to clear, nor its phone to put to sleep.
        if ((desktopProcess_ && desktopProcess_ != process) || desktopLaunching_) return;
        displayId = display_.id;
        singleApps = singleAppProcesses_.size();
        taken = takeAndClearDesktopState();
    }
    const auto adbPath = deps_.adb.findAdbPath();
    if (displayId && adbPath) {
        runDetached([adbPath = *adbPath, launchSerial, id = *displayId](ScrcpyWindows& self) {
            self.deps_.adb.shell(adbPath, launchSerial, phoneshell::displayReleaseLine(id));
        });
    }
    // App windows still need the phone awake, so with two of them open the desktop's end releases
    // just its own display. The recorded serial may already have been cleared by cleanupOnExit,
    // hence the fallback to the one from the launch.
    if (singleApps == 0 && adbPath)
        sendCleanupAndSleepKeyDetached(*adbPath, taken.serial.value_or(launchSerial));
    hideDock();
}

void ScrcpyWindows::stopVirtualDesktop() {
    std::shared_ptr<platform::WatchedProcess> process;
    {
        std::lock_guard guard(lock_);
        process = desktopProcess_;
    }
    // Ending the process is enough: handleDesktopTermination then clears the state and tidies up
    // the phone. lock_ is released first because that handler takes it.
    if (process && process->isRunning()) process->terminate();
}

void ScrcpyWindows::cleanupOnExit() {
    std::map<std::string, std::shared_ptr<platform::WatchedProcess>> singleApps;
    {
        std::lock_guard guard(lock_);
        singleApps.swap(singleAppProcesses_);
    }
    for (const auto& [package, process] : singleApps) {
        if (process->isRunning()) process->terminate();
    }
    TakenDesktopState taken;
    {
        std::lock_guard guard(lock_);
        taken = takeAndClearDesktopState();
    }
    if (taken.proc && taken.proc->isRunning()) taken.proc->terminate();
    if (!taken.serial) return;
    if (const auto adbPath = deps_.adb.findAdbPath()) {
        // Run directly, since detached work is dropped once the owner is gone, which can happen at
        // exit.
        deps_.adb.shell(*adbPath, *taken.serial, phoneshell::globalCleanupLine);
        deps_.adb.shell(*adbPath, *taken.serial, phoneshell::sleepKeyLine);
    }
}

}  // namespace daverost
