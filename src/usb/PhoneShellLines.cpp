/*
 * Holds the shell text that prepares, steers and cleans up the phone for a scrcpy window; nothing
 * here runs it. Fixed lines are constants, and lines for one display or package are built by
 * functions. Wake locks taken by the preparation lines and brightLockLine are given back by the
 * release loops, so the lock names and display ids on both sides must agree.
 */
#include "usb/PhoneShellLines.h"

namespace daverost::phoneshell {

// Up to five dim locks left from earlier runs are released before one is acquired, so they do not
// pile up.
const std::string appPreparationLine =
    "for i in 1 2 3 4 5; do cmd power set-wakelock release SCREEN_DIM_WAKE_LOCK 2>/dev/null; done; "
    "svc power stayon false; cmd power wakeup; cmd power set-wakelock acquire SCREEN_DIM_WAKE_LOCK; "
    "input keyevent 224; wm dismiss-keyguard";

// Built from the line above at start-up, so it must stay below it in this file.
const std::string desktopPreparationLine =
    "settings delete global overlay_display_devices 2>/dev/null; " + appPreparationLine;

// The locks are released both without a display and for displays 1 to 20; repeats that find
// nothing to release only print to /dev/null.
const std::string globalCleanupLine =
    "settings delete global overlay_display_devices 2>/dev/null; svc power stayon false; "
    "for i in 1 2 3 4 5; do "
    "  cmd power set-wakelock release SCREEN_DIM_WAKE_LOCK 2>/dev/null; "
    "  cmd power set-wakelock release SCREEN_BRIGHT_WAKE_LOCK 2>/dev/null; done; "
    "for d in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
    "  cmd power set-wakelock release -d $d SCREEN_BRIGHT_WAKE_LOCK 2>/dev/null; "
    "  cmd power set-wakelock release -d $d SCREEN_DIM_WAKE_LOCK 2>/dev/null; done; true";

const std::string sleepKeyLine = "input keyevent 223 2>/dev/null; true";

std::string brightLockLine(std::int64_t displayId) {
    // Ends in "; " and not "true", so another command can be appended directly.
    return "cmd power set-wakelock acquire -d " + std::to_string(displayId) +
           " SCREEN_BRIGHT_WAKE_LOCK 2>/dev/null; ";
}

std::string desktopStartLine(std::int64_t displayId) {
    return "am start --display " + std::to_string(displayId) +
           " --activity-multiple-task -n com.quorvane.app/.ui.DesktopHomeActivity 2>/dev/null; ";
}

std::string orientationLines(std::int64_t displayId) {
    const std::string n = std::to_string(displayId);
    // The same setting goes through both "wm" and "cmd window"; whichever form the phone lacks
    // fails silently.
    return "wm set-ignore-orientation-request -d " + n + " true 2>/dev/null; " +
           "cmd window set-ignore-orientation-request -d " + n + " true 2>/dev/null; " +
           "wm fixed-to-user-rotation -d " + n + " enabled 0 2>/dev/null; " + "wm user-rotation -d " + n +
           " lock 0 2>/dev/null; true";
}

std::string displayReleaseLine(std::int64_t displayId) {
    // Gives back what brightLockLine took on this display, up to five times over.
    return "for i in 1 2 3 4 5; do cmd power set-wakelock release -d " + std::to_string(displayId) +
           " SCREEN_BRIGHT_WAKE_LOCK 2>/dev/null; done; true";
}

std::string compatibilityLine(const std::string& packageName) {
    // With --no-kill the package keeps running while its overrides change.
    return "am screen-compat off " + packageName + " 2>/dev/null; " +
           "am compat enable --no-kill FORCE_RESIZE_APP " + packageName + " 2>/dev/null; " +
           "am compat enable --no-kill OVERRIDE_ANY_ORIENTATION " + packageName + " 2>/dev/null; " +
           "am compat enable --no-kill OVERRIDE_ENABLE_COMPAT_IGNORE_REQUESTED_ORIENTATION " + packageName +
           " 2>/dev/null; true";
}

}  // namespace daverost::phoneshell
