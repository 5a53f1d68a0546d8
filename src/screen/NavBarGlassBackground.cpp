/*
 * Paints a rounded panel in layers: a dark grey base, the caller's overlay, then an outline if the
 * stroke has width.
 */
#include "screen/NavBarGlassBackground.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ProcessWindows.h"

namespace daverost {

bool NavBarGlassBackground::translucent() {
    // The static keeps the first answer, so a compositor that starts or stops later changes
    // nothing until the next run.
    static const bool composited = platform::compositorRunning();
    return composited;
}

void NavBarGlassBackground::paint(QPainter& painter, const QRectF& rect, double radius, const QColor& overlay,
                                  const QColor& stroke, double strokeWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A stroke straddles its path, so the path moves in by half of it: width 2 insets by 1.
    shape.addRoundedRect(rect.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2),
                         radius, radius);
    // The material: a dark grey glass, opaque when nothing can show through.
    painter.fillPath(shape, translucent() ? QColor(30, 32, 38, 150) : QColor(30, 32, 38));
    painter.fillPath(shape, overlay);
    if (strokeWidth > 0) painter.strokePath(shape, QPen(stroke, strokeWidth));
    painter.restore();
}

}  // namespace daverost
