#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <optional>

namespace daverost {

// The colour the tray icon is drawn in, so it reads on the tray's own background: the
// foreground the tray manager publishes (_NET_SYSTEM_TRAY_COLORS), else black or white against
// what the screen shows around the icon. Nothing when neither can be learnt (no X11, no
// geometry yet).
std::optional<QColor> trayForeground(const std::optional<QRect>& iconGeometry);

// Black or white, whichever stands out more on the average of the picture's outer ring.
std::optional<QColor> readableOnBorderOf(const QImage& surroundings);

// The icon in `foreground`, with a thin dark outline when the background is unknown, so it
// reads on light and dark trays alike.
QImage trayIconPicture(const QImage& template_, const std::optional<QColor>& foreground);

}  // namespace daverost
