/*
 * Picks a colour that reads on the system tray and paints the tray icon with it. trayForeground
 * first asks the X11 tray manager for its published colour, and failing that grabs the screen
 * under the icon and passes the picture to readableOnBorderOf, which votes for a background colour
 * and answers black or white. An empty answer is a normal result: trayIconPicture takes it as an
 * unknown background and draws a two-tone picture instead. Nothing is cached between calls, so
 * each one queries X11 or the screen afresh.
 */
#include "app/TrayPalette.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace daverost {

namespace {

// The reply is allocated by xcb with malloc, hence the free deleter. A failed request yields
// XCB_ATOM_NONE, which the caller checks before using the atom.
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

std::optional<QColor> trayManagerForeground() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE) return std::nullopt;
    // The tray manager is whichever window owns this selection, and the colours are a property of
    // that window. No owner means no tray to ask.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12),
            nullptr),
        &std::free);
    // Twelve 16-bit channels: the normal, error, warning and success colours.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 3 * 4)
        return std::nullopt;
    // Each channel arrives in its own 32-bit item with the value in the low 16 bits, so the casts
    // keep those. The length check above guarantees the three items read here, which are the
    // normal colour's red, green and blue.
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    return QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                              static_cast<quint16>(values[2]));
}

}  // namespace

std::optional<QColor> readableOnBorderOf(const QImage& surroundings) {
    if (surroundings.width() < 3 || surroundings.height() < 3) return std::nullopt;
    const QImage image = surroundings.convertToFormat(QImage::Format_RGB32);
    // The most common colour wins, not the average: the icon's own strokes may reach the edge.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (y != 0 && y != image.height() - 1 && x != 0 && x != image.width() - 1) continue;
            // Clearing the low four bits of each channel puts near-equal shades in one bucket, so
            // a gradient or noise doesn't split the vote: 0x2B and 0x24 both count as 0x20. The
            // mask also drops alpha.
            ++counts[image.pixel(x, y) & 0xF0F0F0];
        }
    }
    const auto common = std::max_element(counts.begin(), counts.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // Restores the middle of the bucket, so 0x20 becomes 0x28. The size check at the top ensures
    // at least eight edge pixels, so the map is never empty here.
    const QColor background(common->first | 0x080808);
    return contrastRatio(background, Qt::white) > contrastRatio(background, Qt::black) ? QColor(Qt::white)
                                                                                       : QColor(Qt::black);
}

std::optional<QColor> trayForeground(const std::optional<QRect>& iconGeometry) {
    if (auto published = trayManagerForeground()) return published;
    if (!iconGeometry || !iconGeometry->isValid() || iconGeometry->isEmpty()) return std::nullopt;
    // The screen is chosen by the icon's centre, so the intersection below keeps at least that
    // point. grabWindow counts from the screen's own corner: with a screen starting at x 1920, an
    // icon at 3800 is grabbed at 1880.
    QScreen* screen = QGuiApplication::screenAt(iconGeometry->center());
    if (screen == nullptr) return std::nullopt;
    // The icon's own window: the tray draws its background there, and the picture, fitted into
    // the square, leaves the window's edge to it. Around the icon may lie the desktop or nothing.
    const QRect inside =
        iconGeometry->intersected(screen->geometry()).translated(-screen->geometry().topLeft());
    const QPixmap grabbed = screen->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height());
    if (grabbed.isNull()) return std::nullopt;
    return readableOnBorderOf(grabbed.toImage());
}

QImage trayIconPicture(const QImage& template_, const std::optional<QColor>& foreground) {
    // SourceIn keeps the template's alpha and replaces its colour, so the template's shape must
    // lie in its alpha channel.
    const auto tinted = [&](const QColor& tint) {
        QImage image = template_;
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
        return image;
    };
    if (foreground) return tinted(*foreground);
    // A dark glyph in a light outline: dark reads on a light tray, the outline on a dark one. The
    // tray shrinks the picture to about 22 pixels, so the outline is sized to survive that.
    const double dpr = template_.devicePixelRatio();
    // A picture 128 pixels wide gives 128 / 30 = 4.27, so a radius of 4; one of 22 pixels would
    // round to 1 and is raised to 2.
    const int radius =
        std::max(2, static_cast<int>(std::lround(std::max(template_.width(), template_.height()) / 30.0)));
    QImage result(template_.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(dpr);
    const QImage outline = tinted(QColor(0xF5, 0xF5, 0xF7));
    QPainter painter(&result);
    // Stamping the light copy at each offset within a disc thickens the glyph evenly, corners
    // included. Offsets are in device pixels while the painter uses logical units, hence the
    // division by dpr.
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy)
            if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= radius * radius)
                painter.drawImage(QPointF(dx, dy) / dpr, outline);
    // Drawn last so that the dark glyph covers the middle of the light copies and leaves just
    // their rim.
    painter.drawImage(QPointF(0, 0), tinted(QColor(0x1D, 0x1D, 0x1F)));
    return result;
}

}  // namespace daverost
