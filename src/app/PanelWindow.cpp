/*
 * Shows the panel beside the item that was clicked and hides it again. toggle either closes the
 * panel or goes on to open, which stores the anchor and has fitContent size the window and place
 * it through panelPosition. The event handler notes when lost focus closed the panel, and toggle
 * reads that time back.
 */
#include "app/PanelWindow.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/qt/EscapeKeystroke.h"

namespace daverost {

namespace {
constexpr int gap = 4;
constexpr qint64 toggleGraceMs = 300;
}  // namespace

QPoint panelPosition(const std::optional<QRect>& itemGeometry, const QPoint& cursor, const QSize& panelSize,
                     const QRect& availableScreen) {
    const QRect anchor = itemGeometry && itemGeometry->isValid() && !itemGeometry->isEmpty()
                             ? *itemGeometry
                             : QRect(cursor, QSize(1, 1));
    // A 360x500 panel for a 24x24 item at (1800, 0) on a 1920x1080 area: x is 1811 - 180 = 1631,
    // limited by maxX to 1556, and y is 23 + 1 + 4 = 28.
    int x = anchor.center().x() - panelSize.width() / 2;
    int y = anchor.center().y() < availableScreen.center().y() ? anchor.bottom() + 1 + gap
                                                               : anchor.top() - panelSize.height() - gap;
    const int maxX = availableScreen.right() + 1 - panelSize.width() - gap;
    const int maxY = availableScreen.bottom() + 1 - panelSize.height();
    // The lower bound is applied last, so a panel larger than the screen keeps its left and top
    // edges in view.
    x = std::max(availableScreen.left() + gap, std::min(x, maxX));
    y = std::max(availableScreen.top(), std::min(y, maxY));
    return {x, y};
}

PanelWindow::PanelWindow(QWidget* content, SizeFunction preferredSize)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      content_(content),
      preferredSize_(std::move(preferredSize)) {
    setObjectName(QStringLiteral("DaverostPanel"));
    setWindowTitle(QStringLiteral("Daverost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the panel the parent of the content, so the content is destroyed with it.
    layout->addWidget(content_);
    platform::closeOnEscape(this);
}

void PanelWindow::toggle(const std::optional<QRect>& itemGeometry) {
    if (isVisible()) {
        close();
        return;
    }
    // The click on the item took the focus first and closed the panel a moment ago.
    if (closedAt_.isValid() && closedAt_.elapsed() < toggleGraceMs) return;
    open(itemGeometry);
}

void PanelWindow::open(const std::optional<QRect>& itemGeometry) {
    // Kept so that a later fitContent places the resized panel against the same item.
    anchor_ = itemGeometry;
    fitContent();
    show();
    raise();
    activateWindow();
    if (onOpened) onOpened();
}

void PanelWindow::fitContent() {
    const QSize size = preferredSize_ ? preferredSize_() : content_->sizeHint();
    const QPoint cursor = QCursor::pos();
    QScreen* screen =
        anchor_ ? QGuiApplication::screenAt(anchor_->center()) : QGuiApplication::screenAt(cursor);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    setFixedSize(size);
    move(panelPosition(anchor_, cursor, size, available));
}

bool PanelWindow::event(QEvent* event) {
    // A deactivation that arrives once the panel is hidden must not restart the timer.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        closedAt_.start();
        close();
    }
    return QWidget::event(event);
}

}  // namespace daverost
