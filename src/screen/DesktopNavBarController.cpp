#include "screen/DesktopNavBarController.h"

namespace daverost {

DesktopNavBarController& DesktopNavBarController::shared() {
    static DesktopNavBarController* controller = new DesktopNavBarController();
    return *controller;
}

void DesktopNavBarController::show(std::optional<pid_t> scrcpyPid) {
    targetPid_ = scrcpyPid;
    shown_ = true;
}

void DesktopNavBarController::hide() {
    targetPid_.reset();
    shown_ = false;
}

void DesktopNavBarController::setDesktopHomeFocused(bool focused) {
    desktopHomeFocused_ = focused;
}

}  // namespace daverost
