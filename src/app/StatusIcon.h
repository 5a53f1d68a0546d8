#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace daverost {

// What the status item shows: a phone symbol with the connection's symbol and the number of
// waiting phone notifications beside it, and the matching tooltip.
struct StatusIconModel {
    QString primary;
    std::optional<QString> secondary;
    int badgeCount = 0;
    QString toolTip;
};

struct StatusIconInputs {
    bool usbTunnelActive = false;
    bool usbConnected = false;
    bool hasActiveDevice = false;
    bool notificationsEnabled = true;
    int totalNotificationCount = 0;
};

StatusIconModel statusIconModel(const StatusIconInputs& inputs);

// The badge's text: the count up to 99, then "99+"; empty below 1.
QString badgeText(int count);

// The composite picture, in points (18.5 high) at `scale` pixels per point, drawn in black with
// the opacities of a template image; `tint` recolours it for the tray's background.
QImage composeMenuBarSymbol(const QString& primary, const std::optional<QString>& secondary,
                            int notificationCount, double scale = 1.0, const QColor& tint = Qt::black);
// One symbol at 13.5 pt; an empty 16 × 16 picture when the symbol has none.
QImage singleMenuBarSymbol(const QString& name, double scale = 1.0, const QColor& tint = Qt::black);

}  // namespace daverost
