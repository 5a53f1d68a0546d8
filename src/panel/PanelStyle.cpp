#include "panel/PanelStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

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

// A card drawn once per size and colours, then copied: a copy is one blend, not a rasterization.
QPixmap cardPixmap(const QRectF& local, double radius, const QColor& fill, const QColor& stroke,
                   double lineWidth, qreal ratio) {
    const QString key = QStringLiteral("daverost-card:%1,%2,%3,%4:%5:%6:%7:%8:%9")
                            .arg(local.x())
                            .arg(local.y())
                            .arg(local.width())
                            .arg(local.height())
                            .arg(radius)
                            .arg(fill.rgba(), 0, 16)
                            .arg(stroke.rgba(), 0, 16)
                            .arg(lineWidth)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const QSize size(static_cast<int>(std::ceil(local.right())) + 1,
                     static_cast<int>(std::ceil(local.bottom())) + 1);
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawCard(painter, local, radius, fill, stroke, lineWidth);
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace

void paintRoundedCard(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      const QColor& stroke, double lineWidth) {
    if (rect.isEmpty()) return;
    painter.save();
    if (painter.transform().isAffine() && painter.transform().type() <= QTransform::TxTranslate &&
        rect.width() <= 4096 && rect.height() <= 4096) {
        const QPointF origin(std::floor(rect.x()), std::floor(rect.y()));
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawPixmap(origin,
                           cardPixmap(rect.translated(-origin), radius, fill, stroke, lineWidth, ratio));
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        drawCard(painter, rect, radius, fill, stroke, lineWidth);
    }
    painter.restore();
}

void paintCardStyle(QPainter& painter, const QRectF& rect) {
    paintRoundedCard(painter, rect, 12, color(ColorRole::primary, 0.055), color(ColorRole::primary, 0.08));
}

}  // namespace daverost::panel
