#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace daverost {

// Where the panel opens: centred under the status item (above it when the item sits in the
// lower half of the screen), at the pointer when the tray gives no geometry, kept on screen.
QPoint panelPosition(const std::optional<QRect>& itemGeometry, const QPoint& cursor, const QSize& panelSize,
                     const QRect& availableScreen);

// The frameless window that hosts the panel. It closes when it loses focus or on Escape, like
// a transient popover; its height follows the content.
class PanelWindow : public QWidget {
  public:
    using SizeFunction = std::function<QSize()>;
    PanelWindow(QWidget* content, SizeFunction preferredSize);

    // Opens at the item, or closes when open (also when it has just closed by losing focus to
    // the click that toggles it).
    void toggle(const std::optional<QRect>& itemGeometry);
    void open(const std::optional<QRect>& itemGeometry);
    // Resizes to the content's preferred size, keeping the anchor edge.
    void fitContent();
    bool isOpen() const { return isVisible(); }

    std::function<void()> onOpened;

  protected:
    bool event(QEvent* event) override;

  private:
    QWidget* content_;
    SizeFunction preferredSize_;
    std::optional<QRect> anchor_;
    QElapsedTimer closedAt_;
};

}  // namespace daverost
