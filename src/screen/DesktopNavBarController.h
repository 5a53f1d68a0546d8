#pragma once

#include <sys/types.h>

#include <optional>

#include "usb/DesktopNavBarServices.h"

namespace daverost {

// The dock and navigation bar of the virtual desktop: it follows the desktop's scrcpy window and
// shows the phone's running apps. Main thread only.
class DesktopNavBarController : public DesktopNavBarServices {
  public:
    static DesktopNavBarController& shared();

    void show(std::optional<pid_t> scrcpyPid) override;
    void hide() override;
    void setDesktopHomeFocused(bool focused) override;

    std::optional<pid_t> targetPid() const { return targetPid_; }
    bool isShown() const { return shown_; }
    bool isDesktopHomeFocused() const { return desktopHomeFocused_; }

  private:
    DesktopNavBarController() = default;

    std::optional<pid_t> targetPid_;
    bool shown_ = false;
    bool desktopHomeFocused_ = false;
};

}  // namespace daverost
