/*
 * Turns the connection state into symbol names, a count and a tooltip, then draws the matching
 * picture. Everything is drawn in black with varying opacity, and one last pass swaps the colour
 * while keeping the alpha. Layout is in points, with the scale setting how many pixels each one
 * gets. A missing symbol is replaced or left out, so it does not stop the drawing.
 */
#include "app/StatusIcon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "platform/qt/SystemSymbols.h"

namespace daverost {

namespace {

constexpr double imageHeight = 18.5;

QImage symbol(const QString& name, double size, double scale) {
    return platform::symbolImage(name.toStdString(), size, Qt::black, scale);
}

// An image 28 pixels wide with a pixel ratio of 2 is 14 points wide.
QSizeF pointSize(const QImage& image) {
    return {image.width() / image.devicePixelRatio(), image.height() / image.devicePixelRatio()};
}

void tintImage(QImage& image, const QColor& tint) {
    QPainter painter(&image);
    // SourceIn takes the tint's colour but multiplies it by the alpha already there: a pixel drawn
    // at 0.9 stays at 0.9 under an opaque tint, and empty ones stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), pointSize(image)), tint);
}

}  // namespace

StatusIconModel statusIconModel(const StatusIconInputs& inputs) {
    StatusIconModel model;
    // Zero means no badge: notifications are off, or the count is zero or negative.
    model.badgeCount =
        inputs.notificationsEnabled && inputs.totalNotificationCount > 0 ? inputs.totalNotificationCount : 0;
    QString text;
    // USB comes first, even when no device is active. Wi-Fi is what remains when a device is
    // active without USB.
    if (inputs.usbTunnelActive || inputs.usbConnected) {
        model.primary = QStringLiteral("iphone");
        model.secondary = QStringLiteral("cable.connector");
        text = QStringLiteral("Daverost: Połączono przez USB-C");
    } else if (!inputs.hasActiveDevice) {
        model.primary = QStringLiteral("iphone.slash");
        text = QStringLiteral("Daverost: Rozłączono");
    } else {
        model.primary = QStringLiteral("iphone");
        model.secondary = QStringLiteral("wifi");
        text = QStringLiteral("Daverost: Połączono przez Wi-Fi");
    }
    // The tooltip gives the full number where the badge is capped: 120 reads "120" here and "99+"
    // in the picture.
    if (model.badgeCount >= 1)
        text += QStringLiteral(" • ") + QString::number(model.badgeCount) + QStringLiteral(" powiad.");
    model.toolTip = text;
    return model;
}

QString badgeText(int count) {
    if (count < 1) return {};
    return count <= 99 ? QString::number(count) : QStringLiteral("99+");
}

QImage singleMenuBarSymbol(const QString& name, double scale, const QColor& tint) {
    QImage image = symbol(name, 13.5, scale);
    if (image.isNull()) {
        // 16 points in pixels, so 32 × 32 at scale 2. There is nothing in it to tint.
        image = QImage(static_cast<int>(std::lround(16 * scale)), static_cast<int>(std::lround(16 * scale)),
                       QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        return image;
    }
    tintImage(image, tint);
    return image;
}

QImage composeMenuBarSymbol(const QString& primaryName, const std::optional<QString>& secondaryName,
                            int notificationCount, double scale, const QColor& tint) {
    const bool badge = notificationCount >= 1;
    const QImage primary = symbol(primaryName, badge ? 14.0 : 13.5, scale);
    // The layout is built around the primary symbol. Without it the plain phone is returned, with
    // neither badge nor secondary symbol.
    if (primary.isNull()) return singleMenuBarSymbol(QStringLiteral("iphone"), scale, tint);
    QImage secondary;
    if (secondaryName) {
        const double size = badge ? 7.5 : 8.5;
        secondary = symbol(*secondaryName, size, scale);
        // If this substitute is missing too, the secondary symbol is left out.
        if (secondary.isNull()) secondary = symbol(QStringLiteral("bolt.horizontal"), size, scale);
    }
    QImage bell;
    QString text;
    QFont font;
    QSizeF textSize(0, 0);
    if (badge) {
        bell = symbol(QStringLiteral("bell.fill"), 7.0, scale);
        text = badgeText(notificationCount);
        font.setPixelSize(8);  // 7.5 pt, the nearest whole pixel size
        font.setWeight(QFont::Bold);
        const QFontMetricsF metrics(font);
        textSize = QSizeF(metrics.horizontalAdvance(text), metrics.height());
    }
    const QSizeF primarySize = pointSize(primary);
    const QSizeF secondarySize = secondary.isNull() ? QSizeF(0, 0) : pointSize(secondary);
    const QSizeF bellSize = bell.isNull() ? QSizeF(0, 0) : pointSize(bell);
    // Without the bell the count is not drawn either, so it takes no width.
    const double badgeWidth = bell.isNull() ? 0 : textSize.width() + bellSize.width() + 1;
    const double extra = std::max(badgeWidth, secondarySize.width());
    // The badge and secondary symbol share one column, as wide as the wider of them. With a
    // primary of 10, text 9, bell 7 and secondary 9, the badge takes 17 and the width is 10 + 17 +
    // 2 = 29, or 58 pixels at scale 2.
    const double width = std::ceil(primarySize.width() + (extra > 0 ? extra + 2 : 0));

    QImage image(static_cast<int>(std::lround(width * scale)),
                 static_cast<int>(std::lround(imageHeight * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Positions are worked out with y growing upwards, as the picture is specified; flip here.
    const auto draw = [&](const QImage& picture, double x, double y, double opacity) {
        const QSizeF size = pointSize(picture);
        painter.setOpacity(opacity);
        // A picture 8 high at y 0.5 lands 18.5 - 0.5 - 8 = 10 points from the top.
        painter.drawImage(QPointF(x, imageHeight - y - size.height()), picture);
    };
    const auto drawText = [&](double x, double y) {
        painter.setOpacity(1.0);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(
            QRectF(x, imageHeight - y - textSize.height(), textSize.width() + 1, textSize.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text);
    };

    draw(primary, 0, (imageHeight - primarySize.height()) / 2, 1.0);
    const double x = 2 + primarySize.width();
    const bool hasBell = !bell.isNull();
    const bool hasSecondary = !secondary.isNull();
    if (hasBell && hasSecondary) {
        // Two rows: bell and count above from 9.5, secondary symbol below from 0.5 and centred in
        // the column. The text is centred on the bell: with a bell 7 high and text 10 high it
        // starts at 8.
        draw(bell, x, 9.5, 0.95);
        drawText(x + bellSize.width() + 1, 9.5 + (bellSize.height() - textSize.height()) / 2);
        draw(secondary, x + std::max(0.0, (extra - secondarySize.width()) / 2), 0.5, 0.9);
    } else if (hasBell) {
        draw(bell, x, (imageHeight - bellSize.height()) / 2, 0.95);
        drawText(x + bellSize.width() + 1, (imageHeight - textSize.height()) / 2);
    } else if (hasSecondary) {
        // One point above the primary's lower edge, but at least 2: a primary 14 high gives 3.25,
        // one 18 high gives 1.25, raised to 2.
        draw(secondary, x, std::max((imageHeight - primarySize.height()) / 2 + 1, 2.0), 0.9);
    }
    // An image takes one painter at a time, so this one must end before tintImage starts its own.
    painter.end();
    tintImage(image, tint);
    return image;
}

}  // namespace daverost
