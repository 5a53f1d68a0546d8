/*
 * Keeps one process-wide pointer to the dock, not owned here; current() gives null until install()
 * has run.
 */
#include "usb/DesktopNavBarServices.h"

#include <atomic>

namespace daverost {

namespace {
std::atomic<DesktopNavBarServices*> installed{nullptr};
}

void DesktopNavBarServices::install(DesktopNavBarServices* dock) {
    installed.store(dock);
}
DesktopNavBarServices* DesktopNavBarServices::current() {
    return installed.load();
}

}  // namespace daverost
