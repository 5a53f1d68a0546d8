#include "platform/qt/PaintCache.h"

#include <QCoreApplication>
#include <QPaintDevice>
#include <QPixmap>
#include <QPixmapCache>
#include <QThread>

#include <cmath>

namespace daverost::platform {

namespace {
// A side, in device pixels, past which a picture would cost more memory than the copy saves.
constexpr double largestPicture = 4096;
}  // namespace

void paintThroughCache(QPainter& painter, QPointF origin, QSizeF size, double margin, const QString& look,
                       const std::function<void(QPainter&, QPointF)>& paint) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || !qFuzzyCompare(transform.m11(), ratio) ||
        !qFuzzyCompare(transform.m22(), ratio) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || !qApp ||
        QThread::currentThread() != qApp->thread() || size.width() * ratio > largestPicture ||
        size.height() * ratio > largestPicture)
        return paint(painter, origin);
    // The box's top-left in device pixels: whole pixels, and the fraction the picture keeps.
    const QPointF device = transform.map(origin);
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    const QPointF fraction = device - whole;
    // The margin in whole device pixels, so the copy lands on the pixel grid.
    margin = std::ceil(margin * ratio) / ratio;
    const QSize pixels(static_cast<int>(std::ceil((size.width() + 2 * margin) * ratio + 1)),
                       static_cast<int>(std::ceil((size.height() + 2 * margin) * ratio + 1)));
    const QString key = QStringLiteral("daverost:%1:%2x%3:%4:%5:%6:%7")
                            .arg(look)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(margin)
                            .arg(ratio)
                            .arg(fraction.x())
                            .arg(fraction.y());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(pixels);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        onPicture.setFont(painter.font());
        paint(onPicture, QPointF(margin, margin) + fraction / ratio);
        onPicture.end();
        QPixmapCache::insert(key, picture);
    }
    painter.drawPixmap(transform.inverted().map(whole) - QPointF(margin, margin), picture);
}

}  // namespace daverost::platform
