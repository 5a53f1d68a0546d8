/*
 * Reads and updates the virtual display's record under lock_, the same lock the launch and
 * termination code takes when it fills or clears that record.
 */
#include "usb/ScrcpyWindows.h"

#include <cmath>
#include <cstdlib>

#include "usb/WindowControl.h"

namespace daverost {

ScrcpyWindows::Display ScrcpyWindows::display() {
    std::lock_guard guard(lock_);
    return display_;
}

void ScrcpyWindows::withDisplaySerial(
    const std::function<void(const std::optional<std::string>& serial)>& use) {
    // The lock is not recursive, so `use` must not call back into a method here that takes it.
    std::lock_guard guard(lock_);
    use(display_.serial);
}

std::optional<ScrcpyWindows::DensityChange> ScrcpyWindows::densityToApply(double windowWidth) {
    std::lock_guard guard(lock_);
    if (!display_.serial || !display_.id || display_.pixelWidth <= 0 || !std::isfinite(windowWidth))
        return std::nullopt;
    const std::int64_t density = windowcontrol::densityForWindowWidth(display_.pixelWidth, windowWidth);
    // The comparison is with the last applied density, so small steps add up: from 320, 331 is
    // dropped, while 332 is returned and becomes the new base.
    if (std::llabs(density - display_.lastAppliedDpi) < 12) return std::nullopt;
    display_.lastAppliedDpi = density;
    return DensityChange{*display_.serial, *display_.id, density};
}

void ScrcpyWindows::setDisplayForTesting(std::optional<std::string> serial,
                                         std::optional<std::int64_t> displayId) {
    std::lock_guard guard(lock_);
    display_.serial = std::move(serial);
    display_.id = displayId;
}

}  // namespace daverost
