/*
 * Draws and handles one 48 by 48 tile of the dock's app strip. Pointer events set the hover flag,
 * which shows the close badge and enlarges the icon at the next paint, while clicks, the badge and
 * the context menu end in the two callbacks given at construction. Painting asks the shared icon
 * cache for the image and falls back to a tinted symbol tile; the cache's decoded signal then
 * triggers a repaint. Whether the app is active is fixed at construction.
 */
#include "screen/DockAppButton.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "platform/qt/ItemContextMenu.h"
#include "platform/qt/LiteralText.h"
#include "platform/qt/SystemSymbols.h"
#include "screen/AppIconCache.h"
#include "screen/DockAppIconTable.h"
#include "screen/SymbolButton.h"

namespace daverost {

// Both callbacks are later called without a check, so neither may be empty: an empty std::function
// throws when called.
DockAppButton::DockAppButton(const VirtualAppTask& app, bool isActive, AppIconCache& icons,
                             std::function<void()> onSwitch, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      app_(app),
      active_(isActive),
      icons_(icons),
      onSwitch_(std::move(onSwitch)),
      onClose_(std::move(onClose)) {
    setFixedSize(48, 48);
    setToolTip(platform::literalToolTip(QString::fromStdString(app.displayName)));
    setAccessibleName(QString::fromStdString(app.displayName));
    setCursor(Qt::PointingHandCursor);
    connect(&icons_, &AppIconCache::decoded, this, qOverload<>(&QWidget::update));
    closeBadge_ = new SymbolButton(this);
    closeBadge_->setSymbol("xmark.circle.fill", 12, Qt::white);
    closeBadge_->setBackground(SymbolButton::Shape::circle, dockColor(DockColor::red, 0.88));
    closeBadge_->setFixedBox(15, 15);
    // Needs the fixed size set above: 48 - 15 puts the badge at x = 33, flush with the top right
    // corner.
    closeBadge_->move(width() - 15, 0);
    closeBadge_->setToolTip(
        platform::literalToolTip(QStringLiteral("Zamknij ") + QString::fromStdString(app.displayName)));
    closeBadge_->hide();
    connect(closeBadge_, &QAbstractButton::clicked, this, [this] { onClose_(); });
}

void DockAppButton::setHovered(bool hovered) {
    hovered_ = hovered;
    closeBadge_->setVisible(hovered);
    update();
}

void DockAppButton::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void DockAppButton::leaveEvent(QEvent*) {
    setHovered(false);
}

void DockAppButton::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the pressed widget even when the pointer has left it, so the
    // rectangle test lets a drag off the tile cancel the switch.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onSwitch_();
}

void DockAppButton::contextMenuEvent(QContextMenuEvent* event) {
    platform::popUpItemMenu(
        this, event->globalPos(),
        {{QStringLiteral("Przełącz na ") + QString::fromStdString(app_.displayName), [this] { onSwitch_(); }},
         {QStringLiteral("Zamknij aplikację"), [this] { onClose_(); }}});
}

void DockAppButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF face = QRectF(rect()).adjusted(3, 2, -3, -2);
    if (hovered_ || active_) {
        QPainterPath background;
        background.addRoundedRect(face, 11, 11);
        painter.fillPath(background, QColor(255, 255, 255, hovered_ ? 41 : 28));
    }
    constexpr double iconSize = 30, hoveredIconSize = iconSize * 1.08;
    const double size = hovered_ ? hoveredIconSize : iconSize;
    // Centred on (24, 21) at either size, so hovering grows the icon evenly: 30 spans y 6 to 36,
    // 32.4 spans 4.8 to 37.2.
    const QRectF iconBox(width() / 2.0 - size / 2, 6 + 15 - size / 2, size, size);
    QPainterPath clip;
    clip.addRoundedRect(iconBox, 8, 8);
    // Requests the hovered size in device pixels in both states, so hovering asks for no second
    // size: 33 at a pixel ratio of 1, 65 at 2.
    const QImage icon = icons_.image(app_.iconImage, qCeil(hoveredIconSize * devicePixelRatioF()));
    if (!icon.isNull()) {
        painter.save();
        painter.setClipPath(clip);
        // A non-square icon is fitted, not stretched: 60 by 30 becomes 30 by 15, centred in the
        // box.
        const QSizeF fitted = QSizeF(icon.size()).scaled(iconBox.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(iconBox.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                          icon);
        painter.restore();
    } else {
        const DockIconChoice choice = iconAndColor(app_.packageName);
        painter.fillPath(clip, dockColor(choice.color, 0.32));
        const QImage symbol =
            platform::symbolImage(choice.symbol, 14, dockColor(choice.color), devicePixelRatioF());
        if (!symbol.isNull())
            painter.drawImage(QRectF(iconBox.center() - QPointF(8.5, 8.5), QSizeF(17, 17)), symbol);
    }
    const double dot = active_ ? 5 : 3.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(active_ ? QColor(Qt::white) : QColor(255, 255, 255, 102));
    // The slot is 5 high from y = 39; the smaller inactive dot starts at 39.75, so both share the
    // centre 41.5.
    painter.drawEllipse(QRectF(width() / 2.0 - dot / 2, 6 + 30 + 3 + (5 - dot) / 2, dot, dot));
}

}  // namespace daverost
