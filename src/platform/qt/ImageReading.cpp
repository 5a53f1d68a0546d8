/*
 * Decodes an image from memory through QImageReader, letting the caller adjust or refuse the
 * reader first.
 */
#include "platform/qt/ImageReading.h"

#include <QBuffer>
#include <QByteArray>

namespace daverost::platform {

QImage readImage(const Bytes& bytes, const std::function<bool(QImageReader&)>& prepare,
                 std::optional<int> allocationLimitMiB) {
    if (bytes.empty()) return {};
    // fromRawData makes no copy, so `bytes` must stay unchanged until read() returns; buffer and
    // reader both end with this function.
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (allocationLimitMiB) reader.setAllocationLimit(*allocationLimitMiB);
    if (prepare && !prepare(reader)) return {};
    return reader.read();
}

}  // namespace daverost::platform
