#include "screen/AppIconCache.h"

#include <QPointer>

#include <algorithm>

#include "platform/WorkQueue.h"
#include "platform/qt/ImageReading.h"

namespace daverost {

AppIconCache::AppIconCache(QObject* parent) : QObject(parent) {}

QImage AppIconCache::image(const ImageData& picture, int side) {
    if (!picture || picture->empty() || side <= 0) return {};
    const auto key = std::make_pair(picture.get(), side);
    if (const auto found = entries_.find(key); found != entries_.end()) {
        // The same address may belong to a newer picture once the old one is gone.
        if (found->second.picture.lock() == picture) return found->second.image;
        entries_.erase(found);
    }
    // Entries of pictures no longer held go once the map has doubled since the last sweep, so
    // a list of n new icons costs n steps, not n².
    if (entries_.size() >= 2 * std::max<std::size_t>(sizeAfterSweep_, minimumSweepSize)) {
        std::erase_if(entries_, [](const auto& entry) { return entry.second.picture.expired(); });
        sizeAfterSweep_ = entries_.size();
    }
    entries_.emplace(key, Entry{picture, {}});
    QPointer<AppIconCache> self(this);
    platform::runInBackground<QImage>(
        [picture, side] { return decode(*picture, side); },
        [self, key, picture](QImage image) {
            if (!self) return;
            const auto found = self->entries_.find(key);
            if (found == self->entries_.end() || found->second.picture.lock() != picture) return;
            found->second.image = std::move(image);
            emit self->decoded();
        });
    return {};
}

QImage AppIconCache::decode(const Bytes& encoded, int side) {
    if (encoded.size() > maxEncodedBytes || side <= 0) return {};
    const QImage image = platform::readImage(encoded, [side](QImageReader& reader) {
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
            return false;
        if (size.width() > side || size.height() > side)
            reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        return true;
    });
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace daverost
