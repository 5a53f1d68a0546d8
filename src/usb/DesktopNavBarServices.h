#pragma once

#include <sys/types.h>

#include <optional>

namespace daverost {

// What the bridge uses of the dock and navigation bar that follows the virtual desktop's
// window. The dock's controller implements it; main() gives it to the bridge
// (UsbBridgeManager::setDock); while the bridge has none the calls are dropped. Called on the
// main thread only.
class DesktopNavBarServices {
  public:
    virtual ~DesktopNavBarServices() = default;

    // Follow the windows of this process and show the dock.
    virtual void show(std::optional<pid_t> scrcpyPid) = 0;
    // Tear the dock down; harmless when nothing is shown.
    virtual void hide() = 0;
    // Whether the desktop's home screen is the task in front on the virtual display.
    virtual void setDesktopHomeFocused(bool focused) = 0;
};

}  // namespace daverost
