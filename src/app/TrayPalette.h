#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <optional>

#include "platform/qt/ColorContrast.h"

namespace daverost {

// The colour the tray icon is drawn in, so it reads on the tray's own background: the
// foreground the tray manager publishes (_NET_SYSTEM_TRAY_COLORS), else black or white against
// the background the tray draws in the icon's own window. Nothing when neither can be learnt
// (no X11, no geometry yet).
std::optional<QColor> trayForeground(const std::optional<QRect>& iconGeometry);

// Black or white, whichever stands out more on the most common colour of the picture's edge.
std::optional<QColor> readableOnBorderOf(const QImage& surroundings);

using platform::contrastRatio;

// The icon in `foreground`; when the background is unknown, a dark glyph in a light outline, so
// it reads on light and dark trays alike.
QImage trayIconPicture(const QImage& template_, const std::optional<QColor>& foreground);

}  // namespace daverost
