#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "screen/AppIconCache.h"

namespace daverost {

class ClockModel;
class DockBridge;
class LiveTaskbarModel;
class PhoneWindowsHost;
class SymbolButton;

enum class PopoverMode { notifications, calendar };

// What the dock's buttons ask of the controller that owns the dock.
struct DockActions {
    std::function<void()> hidePopover;
    std::function<void(PopoverMode)> togglePopover;
    std::function<void()> toggleFullscreen;
    std::function<void()> hide;
};

// The dock's content: a thin handle while collapsed; while expanded the home and back buttons,
// the running apps, notifications, link, battery, clock, pin, full screen and power.
class DesktopDockBarView : public QWidget {
  public:
    static constexpr const char* fullscreenTooltip = "Pełny ekran (Super+F)";

    DesktopDockBarView(PhoneWindowsHost& host, DockBridge& bridge, LiveTaskbarModel& taskbar,
                       ClockModel& clock, DockActions actions, QWidget* parent = nullptr);

    // Rebuilds what changed from the models.
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void rebuildApps();
    void switchTo(std::size_t index, bool isActive);

    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    LiveTaskbarModel& taskbar_;
    ClockModel& clock_;
    DockActions actions_;
    QWidget* bar_;
    SymbolButton* home_;
    QWidget* appStrip_;
    QWidget* placeholder_;
    SymbolButton* notifications_;
    SymbolButton* network_;
    SymbolButton* battery_;
    SymbolButton* clockButton_;
    SymbolButton* pin_;
    AppIconCache icons_;
    std::vector<std::pair<std::string, bool>> shownApps_;
    bool stripBuilt_ = false;
};

}  // namespace daverost
