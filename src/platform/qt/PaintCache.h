#pragma once

#include <QPainter>
#include <QString>

#include <functional>

namespace daverost::platform {

// Paints what `paint` draws in the `size` box at `origin` by copying a picture of it, painted once
// and kept in the application's pixmap cache under `look` (which names everything the drawing
// depends on). The picture is made for the painter's screen and for the fraction of a device pixel
// the box starts at, with `margin` around the box for what the drawing lets stick out, so the copy
// matches drawing in place. Where no copy would (a scaled, rotated or translucent painter, another
// composition, a thread other than the application's, a box too large to keep) it draws in place.
// For what is repainted often, whose antialiased shapes cost far more than a copy: the items a
// list repaints whole on each change, the panel's cards.
void paintThroughCache(QPainter& painter, QPointF origin, QSizeF size, double margin, const QString& look,
                       const std::function<void(QPainter&, QPointF)>& paint);

}  // namespace daverost::platform
