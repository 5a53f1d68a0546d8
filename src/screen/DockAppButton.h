#pragma once

#include <QWidget>

#include <functional>

#include "link/VirtualAppTask.h"

namespace daverost {

class AppIconCache;
class SymbolButton;

// One app of the dock's taskbar: its icon (or a tinted symbol tile), the active dot, a close
// badge while hovered and a context menu to switch to it or close it.
class DockAppButton : public QWidget {
  public:
    // Its icon comes from `icons`, which outlives it.
    DockAppButton(const VirtualAppTask& app, bool isActive, AppIconCache& icons,
                  std::function<void()> onSwitch, std::function<void()> onClose, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    const VirtualAppTask& app() const { return app_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void setHovered(bool hovered);

    VirtualAppTask app_;
    bool active_;
    AppIconCache& icons_;
    std::function<void()> onSwitch_;
    std::function<void()> onClose_;
    bool hovered_ = false;
    SymbolButton* closeBadge_;
};

}  // namespace daverost
