#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ProcessWindows.h"
#include "screen/DesktopDockBarView.h"
#include "screen/DockPlacement.h"
#include "screen/LiveTaskbarModel.h"
#include "screen/PhoneWindowsDependencies.h"
#include "usb/DesktopNavBarServices.h"

namespace daverost {

class ClockModel;
class DockBridge;
class PhoneWindowsHost;

// The dock over the virtual desktop's scrcpy window: one panel that follows the window of the
// given process 20 times a second, shows itself only while that window (or its own popover) is
// in front, expands near the pointer, reports the window's width for the phone's density,
// opens the notifications and calendar popovers and switches the window into and out of full
// screen, staying over it in either. Main thread only.
class DesktopNavBarController : public QObject, public DesktopNavBarServices {
  public:
    // Built by main() through configureShared(), or on the stand-ins on first use.
    static DesktopNavBarController& shared();
    // Builds the shared controller; false when it was already asked for (and so built without these).
    static bool configureShared(PhoneWindowsDependencies dependencies);
    DesktopNavBarController(PhoneWindowsHost& host, DockBridge& bridge);
    ~DesktopNavBarController() override;

    void show(std::optional<pid_t> scrcpyPid) override;
    void hide() override;
    void setDesktopHomeFocused(bool focused) override;

    void markAppOpened(const VirtualAppTask& app);
    void togglePopover(PopoverMode mode);
    void toggleNotifications() { togglePopover(PopoverMode::notifications); }
    void toggleCalendar() { togglePopover(PopoverMode::calendar); }
    void hidePopover();
    void toggleFullscreen();

    LiveTaskbarModel& taskbarModel() { return taskbar_; }
    std::optional<pid_t> targetPid() const { return targetPid_; }
    QWidget* panel() const { return panel_; }
    QWidget* popoverPanel() const { return popover_; }
    std::optional<PopoverMode> activePopoverMode() const { return popoverMode_; }
    bool isShown() const { return panel_ != nullptr; }
    bool isDesktopHomeFocused() const { return taskbar_.isDesktopHomeFocused(); }

    // One follow step; the timer runs it every 50 ms.
    void updatePosition();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void startFollowTimer();
    void hidePanel();
    // Deleted later (a button inside may be what asked), yet never after this controller.
    void retire(QWidget* window);

    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    LiveTaskbarModel taskbar_;
    QPointer<QWidget> panel_;
    QPointer<QWidget> popover_;
    std::vector<QPointer<QWidget>> retired_;
    std::optional<PopoverMode> popoverMode_;
    QTimer followTimer_;
    QTimer densityTimer_;
    double pendingDensityWidth_ = 0;
    dock_placement::DensityReportGate densityGate_;
    std::optional<pid_t> targetPid_;
    std::optional<pid_t> activeAtPopoverOpen_;
    bool popoverWasActive_ = false;
    platform::WindowTracker tracker_;
    std::unique_ptr<QSocketNotifier> trackerEvents_;
};

}  // namespace daverost
