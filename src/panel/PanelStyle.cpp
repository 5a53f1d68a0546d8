#include "panel/PanelStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace daverost::panel {

QColor color(ColorRole role, double opacity) {
    QColor base;
    switch (role) {
        case ColorRole::primary:
            base = QColor(0, 0, 0, 217);
            break;
        case ColorRole::secondary:
            base = QColor(0, 0, 0, 128);
            break;
        case ColorRole::accent:
            base = QColor(0x00, 0x7A, 0xFF);
            break;
        case ColorRole::green:
            base = QColor(0x28, 0xCD, 0x41);
            break;
        case ColorRole::orange:
            base = QColor(0xFF, 0x95, 0x00);
            break;
        case ColorRole::red:
            base = QColor(0xFF, 0x3B, 0x30);
            break;
        case ColorRole::blue:
            base = QColor(0x00, 0x7A, 0xFF);
            break;
    }
    base.setAlphaF(static_cast<float>(base.alphaF() * opacity));
    return base;
}

QColor panelBackground() {
    return QColor(0xF4, 0xF4, 0xF5);
}
QColor controlBackground() {
    return QColor(0xFF, 0xFF, 0xFF);
}

QFont systemFont(double size, QFont::Weight weight, bool monospacedDigits) {
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
    font.setWeight(weight);
    // The system font's digits are of equal width already; the flag documents the intent.
    (void)monospacedDigits;
    return font;
}

void paintRoundedCard(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      const QColor& stroke, double lineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF inner = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    path.addRoundedRect(inner, radius, radius);
    painter.fillPath(path, fill);
    if (stroke.alpha() > 0 && lineWidth > 0) {
        painter.setPen(QPen(stroke, lineWidth));
        painter.drawPath(path);
    }
    painter.restore();
}

void paintCardStyle(QPainter& painter, const QRectF& rect) {
    paintRoundedCard(painter, rect, 12, color(ColorRole::primary, 0.055), color(ColorRole::primary, 0.08));
}

}  // namespace daverost::panel
