/*
 * Drives apps and windows on the phone's display through adb. Most operations take a snapshot of
 * the target with displayTarget and run one adb shell command on it with runOnDisplay. Window
 * moves and some resizes go through sendShellLine instead, which writes to a shell that stays open
 * between calls. Toggling, maximising, snapping and tiling also update a stored preference for
 * free windows. Throughout, windowing mode 5 starts a free window and mode 1 a full-screen one.
 */
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/Defaults.h"
#include "usb/AdbOutput.h"
#include "usb/AndroidNameRules.h"
#include "usb/RunningTasks.h"
#include "usb/VirtualDisplayControl.h"
#include "usb/WindowControl.h"

namespace daverost {

namespace {

constexpr const char* desktopHomeComponent = "com.quorvane.app/.ui.DesktopHomeActivity";

// Until the preference has been stored, free windows count as enabled.
bool isFreeformDefaultEnabled() {
    return platform::Defaults::standard().boolean(windowcontrol::freeformDefaultKey).value_or(true);
}

void setFreeformDefault(bool enabled) {
    platform::Defaults::standard().setBoolean(windowcontrol::freeformDefaultKey, enabled);
}

// Writes to the window shell without dying of SIGPIPE when the shell has just ended: the
// signal is blocked for this thread and a pending one is taken back before unblocking.
bool writeWithoutSigpipe(platform::Subprocess& shell, const std::string& text) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool written = shell.writeInput(text);
    // A failed write may have left a SIGPIPE pending, and unblocking would then deliver it. The
    // zero timeout makes this a poll that returns at once when nothing is pending; only an
    // interrupted call is repeated.
    if (!written) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // Restoring the saved mask, rather than unblocking SIGPIPE, keeps it blocked for a caller that
    // had it blocked already.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

}  // namespace

// Gives nothing without adb or a phone serial. With displayRequired the returned displayId is
// certain to be set; without it, callers must test displayId before using it. The result is a
// snapshot, so the display may end while it is in use.
std::optional<VirtualDisplayControl::DisplayTarget> VirtualDisplayControl::displayTarget(
    bool displayRequired) {
    const auto adbPath = deps_.adb.findAdbPath();
    if (!adbPath) return std::nullopt;
    const auto display = deps_.windows.display();
    if (!display.serial || (displayRequired && !display.id)) return std::nullopt;
    return DisplayTarget{*adbPath, *display.serial, display.id};
}

// adb joins the words with spaces and the phone's shell parses the result, so one word may hold a
// whole pipeline. For the same reason, package and component names must be validated before they
// get here.
AdbRunner::Result VirtualDisplayControl::runOnDisplay(const DisplayTarget& target,
                                                      const std::vector<std::string>& words) const {
    std::vector<std::string> args{"-s", target.serial, "shell"};
    args.insert(args.end(), words.begin(), words.end());
    return deps_.adb.run(target.adbPath, args);
}

// The answer is whatever task is on top at the moment of the query, so callers start their app
// first and ask afterwards.
std::optional<std::int64_t> VirtualDisplayControl::topTaskId(const DisplayTarget& target) const {
    if (!target.displayId) return std::nullopt;
    const auto result = runOnDisplay(target, {runningtasks::topTaskQueryLine(*target.displayId)});
    return runningtasks::taskIdInText(result.output);
}

void VirtualDisplayControl::sendShellLine(const std::string& line) {
    // Under the windows' lock, so a display that ends meanwhile can't leave a shell behind.
    deps_.windows.withDisplaySerial([&](const std::optional<std::string>& serial) {
        if (!serial) return;
        const auto adbPath = deps_.adb.findAdbPath();
        if (!adbPath) return;
        std::lock_guard guard(shellLock_);
        // The open shell is reused while it runs and has an input descriptor. The test doesn't
        // compare serials, so closeShell has to come before work on another phone.
        if (!shell_ || !shell_->isRunning() || shell_->inputFd() < 0) {
            platform::ProcessOptions options;
            options.input = platform::ProcessOptions::Input::pipe;
            // Nobody reads this shell's output; an unread pipe could fill up and block it.
            options.output = platform::ProcessOptions::Output::null;
            options.error = platform::ProcessOptions::Error::null;
            std::shared_ptr<platform::Subprocess> shell =
                platform::Subprocess::spawn(*adbPath, {"-s", *serial, "shell"}, options);
            if (!shell) return;
            shell_ = std::move(shell);
        }
        // The newline makes the phone's shell run the line. A failed write loses this line only,
        // and a later call that finds the shell ended starts another.
        writeWithoutSigpipe(*shell_, line + "\n");
    });
}

// shell_ is kept, so the shell can still work through lines already written before it reaches the
// end of its input. closeShell doesn't wait for that.
void VirtualDisplayControl::endShell() {
    std::lock_guard guard(shellLock_);
    if (shell_) shell_->closeInput();
}

void VirtualDisplayControl::closeShell() {
    std::lock_guard guard(shellLock_);
    if (!shell_) return;
    shell_->closeInput();
    shell_->terminate();
    shell_.reset();
}

// Prefers the launcher list, whose entries already carry a component, and asks the phone's package
// manager only for a package that isn't on it. Both ways start the app full screen.
void VirtualDisplayControl::launchPackage(const std::string& packageName) {
    if (!isValidAndroidPackageName(packageName) || !displayTarget(false)) return;
    for (const auto& app : deps_.launcherApps()) {
        if (app.packageName == packageName) {
            switchToApp(app.id, false, false);
            return;
        }
    }
    // Looked up again, because the display may have changed while the launcher list was read.
    const auto target = displayTarget(false);
    if (!target) return;
    // The brief output ends with the component, so the last line is enough.
    const auto resolved =
        runOnDisplay(*target, {"cmd package resolve-activity --brief -c android.intent.category.LAUNCHER " +
                               packageName + " | tail -n 1"});
    const std::string component = adb::trimmed(resolved.output);
    // A reply such as "No activity found" has no slash and stops here, before it could become part
    // of a command.
    if (component.find('/') == std::string::npos || !isValidAndroidComponent(component)) return;
    std::vector<std::string> words{"am", "start", "--windowingMode", "1"};
    if (target->displayId) words.insert(words.end(), {"--display", std::to_string(*target->displayId)});
    words.insert(words.end(), {"-n", component});
    runOnDisplay(*target, words);
}

// An unset windowed means full screen. The free window bounds are applied only when
// forceModeChange is set, a free window was asked for and the display id is known; otherwise
// starting the app is all that happens.
void VirtualDisplayControl::switchToApp(const std::string& component, std::optional<bool> windowed,
                                        bool forceModeChange) {
    const auto target = displayTarget(false);
    if (!target || !isValidAndroidComponent(component)) return;
    const bool freeWindow = windowed.value_or(false);
    std::vector<std::string> words{"am", "start"};
    if (target->displayId) words.insert(words.end(), {"--display", std::to_string(*target->displayId)});
    words.insert(words.end(), {"--windowingMode", freeWindow ? "5" : "1", "-n", component});
    runOnDisplay(*target, words);
    if (!target->displayId || !forceModeChange || !freeWindow) return;
    // The app was started just above, so the top task is taken to be its own.
    if (const auto taskId = topTaskId(*target))
        sendShellLine(windowcontrol::taskResizeLine(*taskId, windowcontrol::freeWindowBounds));
}

// The preference flips and its new value is returned even when no phone is there or the component
// is invalid.
bool VirtualDisplayControl::toggleActiveAppFreeformMode(const std::string& component) {
    const bool enabled = !isFreeformDefaultEnabled();
    setFreeformDefault(enabled);
    switchToApp(component, enabled, true);
    return enabled;
}

// With a task id the window is only resized, and maximising means the large bounds rather than
// mode 1. Without an id the app is started again in the wanted mode.
void VirtualDisplayControl::toggleTaskMaximize(std::optional<std::int64_t> taskId,
                                               const std::string& component, bool toFullDesktop) {
    setFreeformDefault(!toFullDesktop);
    if (!taskId) {
        switchToApp(component, !toFullDesktop, true);
        return;
    }
    sendShellLine(windowcontrol::taskResizeLine(
        *taskId, toFullDesktop ? windowcontrol::maximisedBounds : windowcontrol::freeWindowBounds));
}

// Reads displayId without a test, so the target must come from displayTarget(true). The component
// must be validated by the caller.
void VirtualDisplayControl::startAsFreeWindow(const DisplayTarget& target, const std::string& component) {
    runOnDisplay(target, {"am", "start", "--display", std::to_string(*target.displayId), "--windowingMode",
                          "5", "-n", component});
}

void VirtualDisplayControl::snapTask(const std::string& component, std::optional<std::int64_t> taskId,
                                     WindowSnapSide side) {
    const auto target = displayTarget(true);
    if (!target || !isValidAndroidComponent(component)) return;
    // The home screen has to start before the app: the app then lies above it, and topTaskId finds
    // the app and not the home screen.
    openDesktopHome();
    setFreeformDefault(true);
    startAsFreeWindow(*target, component);
    const auto id = taskId ? taskId : topTaskId(*target);
    if (!id) return;
    const char* edges =
        side == WindowSnapSide::left ? windowcontrol::leftHalfBounds : windowcontrol::rightHalfBounds;
    // The trailing "true" makes the phone's shell end with status 0 even when the resize fails.
    runOnDisplay(*target, {windowcontrol::taskResizeLine(*id, edges) + "; true"});
}

void VirtualDisplayControl::tileAppsSideBySide() {
    const auto target = displayTarget(true);
    if (!target) return;
    auto apps = deps_.recentApps();
    if (apps.size() > 2) apps.resize(2);
    // Checked before the home screen opens, so an empty list leaves the display as it is.
    if (apps.empty()) return;
    openDesktopHome();
    setFreeformDefault(true);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!isValidAndroidComponent(apps[i].id)) continue;
        startAsFreeWindow(*target, apps[i].id);
        const auto id = topTaskId(*target);
        if (!id) continue;
        // The side follows the place in the list, not the number of windows placed: if the first
        // app is skipped, the second still goes right and the left half stays free. The halves are
        // 1148 pixels wide each, 24 to 1172 and 1188 to 2336, with a gap of 16.
        const char* edges = i == 0 ? windowcontrol::leftHalfBounds : windowcontrol::rightHalfBounds;
        runOnDisplay(*target, {windowcontrol::taskResizeLine(*id, edges) + "; true"});
    }
}

// Bounds that can't be turned into pixel edges send nothing, and the window stays where it is.
void VirtualDisplayControl::moveOrResizeTask(std::int64_t taskId, const TaskBounds& bounds) {
    const auto edges = windowcontrol::clampedTaskEdges(bounds);
    if (!edges) return;
    const auto [left, top, right, bottom] = *edges;
    const std::string text = std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
                             " " + std::to_string(bottom);
    sendShellLine(windowcontrol::taskResizeLine(taskId, text));
}

void VirtualDisplayControl::closeApp(const std::string& packageName, std::optional<std::int64_t> taskId) {
    if (!isValidAndroidPackageName(packageName)) return;
    const auto target = displayTarget(false);
    if (!target) return;
    // The parts are joined with semicolons, so the removal runs even when the force-stop fails.
    std::string line = "am force-stop " + packageName + " 2>/dev/null";
    if (taskId) line += "; cmd activity stack remove " + std::to_string(*taskId) + " 2>/dev/null";
    runOnDisplay(*target, {line + "; true"});
}

void VirtualDisplayControl::sendKey(std::int64_t keyCode) {
    const auto target = displayTarget(false);
    if (!target) return;
    // Code 3 is never sent as a key; it opens the desktop's own home activity on the target
    // display.
    if (keyCode == 3) {
        openDesktopHome();
        return;
    }
    std::vector<std::string> words{"input"};
    if (target->displayId) words.insert(words.end(), {"-d", std::to_string(*target->displayId)});
    // Code 187 is replaced by a combination of two keys, while other codes go out unchanged.
    if (keyCode == 187) {
        words.insert(words.end(), {"keycombination", "57", "61"});
    } else {
        words.insert(words.end(), {"keyevent", std::to_string(keyCode)});
    }
    runOnDisplay(*target, words);
}

// The intent words are appended without a check, so they must be fixed text, as they are in both
// callers below.
void VirtualDisplayControl::startFullScreenTask(const std::vector<std::string>& intentWords) {
    const auto target = displayTarget(false);
    if (!target) return;
    std::vector<std::string> words{"am", "start", "--activity-multiple-task", "--windowingMode", "1"};
    if (target->displayId) words.insert(words.end(), {"--display", std::to_string(*target->displayId)});
    words.insert(words.end(), intentWords.begin(), intentWords.end());
    runOnDisplay(*target, words);
}

void VirtualDisplayControl::openDesktopHome() {
    startFullScreenTask({"-n", desktopHomeComponent});
}

void VirtualDisplayControl::openWifiSettings() {
    startFullScreenTask({"-a", "android.settings.WIFI_SETTINGS"});
}

void VirtualDisplayControl::adaptDensity(double windowWidth) {
    // Written as a negation so that NaN is turned away along with widths up to 400.
    if (!(windowWidth > 400)) return;
    const auto adbPath = deps_.adb.findAdbPath();
    if (!adbPath) return;
    // No value means there is nothing to change. The serial and display id come from this same
    // answer, so they belong to the density chosen.
    const auto change = deps_.windows.densityToApply(windowWidth);
    if (!change) return;
    deps_.adb.run(*adbPath, {"-s", change->serial, "shell",
                             "wm density " + std::to_string(change->density) + " -d " +
                                 std::to_string(change->displayId) + " 2>/dev/null; true"});
}

}  // namespace daverost
