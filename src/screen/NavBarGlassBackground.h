#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace daverost {

// The dock's backdrop: a translucent dark fill where a compositor blends windows, an opaque
// dark one where none does. Same look whether or not our application is in front.
class NavBarGlassBackground {
  public:
    // Fills the rounded rectangle, lays `overlay` over it and strokes its outline.
    static void paint(QPainter& painter, const QRectF& rect, double radius, const QColor& overlay,
                      const QColor& stroke, double strokeWidth);
    // Whether windows can be see-through here; asked once.
    static bool translucent();
};

}  // namespace daverost
