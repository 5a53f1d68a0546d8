/*
 * Decodes the phone's pictures through platform::readImage, which applies the caller's MiB limit
 * and lets a callback look at the reader first. The thumbnail path uses that callback to refuse or
 * downscale, the clipboard path to note the format. A failure comes back as false, a null image or
 * nothing.
 */
#include "app/PhoneImage.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>

#include "platform/qt/ImageReading.h"

namespace daverost {

bool decodesAsImage(const Bytes& bytes, int limitMiB) {
    return !platform::readImage(bytes, {}, limitMiB).isNull();
}

QImage decodedThumbnail(const Bytes& bytes, int side) {
    if (bytes.size() > maxThumbnailBytes || side <= 0) return {};
    const auto prepare = [side](QImageReader& reader) {
        const QSize announced = reader.size();
        if (!announced.isValid() || announced.isEmpty()) return false;
        // Refused before a single pixel is decoded; the reader's own limit covers formats
        // whose header lies.
        const qint64 pixels = qint64(announced.width()) * announced.height();
        // Counted at 4 bytes a pixel in 64 bits: 4096 x 4096 is exactly 64 MiB and passes, 4097 x
        // 4096 is refused.
        if (pixels * 4 > qint64(thumbnailDecodeLimitMiB) << 20) return false;
        const QSize cover = announced.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        // For side 100, 4000 x 3000 is decoded at 133 x 100, while a smaller picture keeps its
        // size.
        if (cover.width() < announced.width()) reader.setScaledSize(cover.expandedTo(QSize(1, 1)));
        return true;
    };
    const QImage image = platform::readImage(bytes, prepare, thumbnailDecodeLimitMiB);
    // Only the centred square is drawn; the rest of an extreme shape is not kept.
    const int edge = std::min(image.width(), image.height());
    // A null image is 0 x 0, so a failed decode leaves here too.
    if (image.width() == image.height()) return image;
    // 133 x 100 is cut to 100 x 100 from x = 16.
    return image.copy((image.width() - edge) / 2, (image.height() - edge) / 2, edge, edge);
}

std::optional<ClipboardPicture> clipboardPicture(const Bytes& bytes, int limitMiB) {
    QByteArray format;
    const QImage image = platform::readImage(
        bytes,
        [&format](QImageReader& reader) {
            format = reader.format();
            return true;
        },
        limitMiB);
    if (image.isNull()) return std::nullopt;
    ClipboardPicture picture;
    // PNG bytes pass through untouched, with originalType left empty.
    if (format == "png") {
        picture.png = bytes;
        return picture;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    picture.png = Bytes(png.begin(), png.end());
    if (!format.isEmpty()) picture.originalType = "image/" + format.toLower().toStdString();
    return picture;
}

}  // namespace daverost
