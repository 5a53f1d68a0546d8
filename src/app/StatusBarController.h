#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/StatusIcon.h"

class QTimer;
class QWidget;

namespace daverost {

class AppState;
class PanelWindow;
class StatusButton;

// The panel that the status item opens, made by the panel library.
struct PanelContent {
    QWidget* widget = nullptr;
    std::function<QSize()> preferredSize;
};
using PanelFactory = std::function<PanelContent(AppState&)>;

// The status item: the tray icon with its drawn picture and tooltip, opening the panel at the
// icon. Where the desktop has no system tray a small always-on-top status button in the
// top-right corner stands in (same picture, tooltip and click, and it takes dropped files).
class StatusBarController : public QObject {
  public:
    StatusBarController(AppState& appState, const PanelFactory& makePanel);
    ~StatusBarController() override;

    void togglePopover();
    // A click on the tray icon or its stand-in. The second click of a double-click (whether the
    // tray reports it as a double-click or as a second click) undoes nothing: one toggle in all.
    void itemActivated(QSystemTrayIcon::ActivationReason reason);
    // Runs each time the panel opens, not when it closes.
    std::function<void()> onPanelOpened;
    // Dropped files go to the phone one by one, in order, after the drop has finished.
    void filesDropped(const std::vector<std::filesystem::path>& files);

    // Whether a system tray is there now; checked every few seconds. For tests.
    std::function<bool()> trayAvailable;
    void checkTrayNow() { checkTray(); }

    // The tray icon's (or its stand-in's) place on the screen, once the tray has placed it.
    std::optional<QRect> itemGeometry() const;

    // For tests.
    QString toolTip() const { return model_.toolTip; }
    const StatusIconModel& iconModel() const { return model_; }
    QImage iconImage() const { return image_; }
    bool usesSystemTray() const { return tray_ != nullptr; }
    PanelWindow* panelWindow() const { return panel_; }
    QWidget* statusButton() const;

  private:
    void updateStatusIcon();
    void scheduleIconUpdate();
    void checkTray();
    void showItem(bool inTray);

    AppState& appState_;
    QSystemTrayIcon* tray_ = nullptr;
    StatusButton* button_ = nullptr;
    PanelWindow* panel_ = nullptr;
    StatusIconModel model_;
    QImage image_;
    std::optional<QColor> trayForeground_;
    QTimer* trayCheck_ = nullptr;
    bool updatePending_ = false;
    QElapsedTimer lastClick_;
    bool openBeforeClick_ = false;
};

}  // namespace daverost
