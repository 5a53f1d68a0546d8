#include "app/PhoneImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace daverost {

namespace {

QImage decode(const Bytes& bytes, int limitMiB) {
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(limitMiB);
    return reader.read();
}

}  // namespace

bool decodesAsImage(const Bytes& bytes, int limitMiB) {
    return !bytes.empty() && !decode(bytes, limitMiB).isNull();
}

std::optional<Bytes> decodedAsPng(const Bytes& bytes, int limitMiB) {
    if (bytes.empty()) return std::nullopt;
    const QImage image = decode(bytes, limitMiB);
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return Bytes(png.begin(), png.end());
}

}  // namespace daverost
