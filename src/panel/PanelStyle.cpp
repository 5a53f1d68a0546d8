#include "panel/PanelStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "platform/qt/PaintCache.h"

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

namespace {

// Qt's raster engine hands a fill of more than about 96 spans to its thread pool and waits for it;
// on a busy machine those hand-offs cost far more than the drawing. A band of this many rows
// (at most three spans each: two antialiased edges and the inside) stays on the calling thread.
constexpr int bandRows = 24;

void drawCard(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& stroke,
              double lineWidth) {
    QPainterPath path;
    const QRectF inner = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    path.addRoundedRect(inner, radius, radius);
    const bool stroked = stroke.alpha() > 0 && lineWidth > 0;
    const QRect bounds = rect.toAlignedRect().adjusted(-1, -1, 1, 1);
    for (int top = bounds.top(); top <= bounds.bottom(); top += bandRows) {
        painter.save();
        painter.setClipRect(QRect(bounds.left(), top, bounds.width(), bandRows), Qt::IntersectClip);
        painter.fillPath(path, fill);
        if (stroked) {
            painter.setPen(QPen(stroke, lineWidth));
            painter.drawPath(path);
        }
        painter.restore();
    }
}

}  // namespace

void paintRoundedCard(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      const QColor& stroke, double lineWidth) {
    if (rect.isEmpty()) return;
    // Drawn once per size and colours, then copied: a copy is one blend, not a rasterization.
    const QString look = QStringLiteral("card:%1:%2:%3:%4")
                             .arg(radius)
                             .arg(fill.rgba(), 0, 16)
                             .arg(stroke.rgba(), 0, 16)
                             .arg(lineWidth);
    platform::paintThroughCache(painter, rect.topLeft(), rect.size(), 1, look, [&](QPainter& on, QPointF at) {
        on.save();
        on.setRenderHint(QPainter::Antialiasing);
        drawCard(on, QRectF(at, rect.size()), radius, fill, stroke, lineWidth);
        on.restore();
    });
}

void paintCardStyle(QPainter& painter, const QRectF& rect) {
    paintRoundedCard(painter, rect, 12, color(ColorRole::primary, 0.055), color(ColorRole::primary, 0.08));
}

}  // namespace daverost::panel
