/*
 * Declares a settings block that keeps its own copy of the panel's actions and takes its language
 * and switch states from each PanelState given to refresh().
 */
#pragma once

#include <QWidget>

#include "panel/PanelState.h"

class QLabel;

namespace daverost::panel {

class CompactToggleTile;

// "Ustawienia": four switches for clipboard sync, notifications, desktop audio and auto-mount.
class SettingsSection : public QWidget {
  public:
    explicit SettingsSection(PanelActions actions, QWidget* parent = nullptr);
    void refresh(const PanelState& state);

    // For tests.
    QString caption() const;
    CompactToggleTile* clipboardTile() const { return clipboard_; }
    CompactToggleTile* notificationsTile() const { return notifications_; }
    CompactToggleTile* audioTile() const { return audio_; }
    CompactToggleTile* autoMountTile() const { return autoMount_; }

  private:
    // Held by value because the tiles' callbacks use it long after the constructor returns.
    PanelActions actions_;
    // This label and the tiles below are created once in the constructor, with the section as
    // parent.
    QLabel* caption_;
    CompactToggleTile* clipboard_;
    CompactToggleTile* notifications_;
    CompactToggleTile* audio_;
    CompactToggleTile* autoMount_;
};

}  // namespace daverost::panel
