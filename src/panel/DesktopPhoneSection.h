#pragma once

#include <QWidget>

#include <memory>

#include "panel/PanelState.h"

class QLabel;
class QMenu;

namespace daverost::panel {

class HoverTileButton;

// "Pulpit i telefon": the phone's desktop in a window or full screen, the messages window, the
// app launcher and the hand-off tile with the phone's recent apps in its menu.
class DesktopPhoneSection : public QWidget {
  public:
    explicit DesktopPhoneSection(PanelActions actions, QWidget* parent = nullptr);
    void refresh(const PanelState& state);

    // The hand-off tile's menu, from the current hand-off offer and recent apps.
    std::unique_ptr<QMenu> handoffMenu();

    // For tests.
    QString caption() const;
    HoverTileButton* desktopTile() const { return desktop_; }
    HoverTileButton* fullscreenButton() const { return fullscreen_; }
    HoverTileButton* messagesTile() const { return messages_; }
    HoverTileButton* appsTile() const { return apps_; }
    HoverTileButton* handoffTile() const { return handoff_; }

  private:
    PanelActions actions_;
    QLabel* caption_;
    HoverTileButton* desktop_;
    HoverTileButton* fullscreen_;
    HoverTileButton* messages_;
    HoverTileButton* apps_;
    HoverTileButton* handoff_;
    std::optional<VirtualAppTask> handoffApp_;
    std::vector<VirtualAppTask> recentApps_;
};

}  // namespace daverost::panel
