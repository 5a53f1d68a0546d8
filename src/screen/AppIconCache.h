#pragma once

#include <QImage>
#include <QObject>

#include <map>
#include <memory>
#include <utility>

#include "link/VirtualAppTask.h"

namespace daverost {

// The phone's app icons as the launcher, the dock and the desktop-style home draw them: each
// picture decoded once per size, scaled down to that size and on the work pool, so a rebuilt
// list or a phone sending huge pictures costs the main thread nothing. Main thread only.
class AppIconCache : public QObject {
    Q_OBJECT

  public:
    // Pictures beyond either limit are not decoded; their app is drawn without an icon.
    static constexpr std::size_t maxEncodedBytes = 2u << 20;
    static constexpr qint64 maxPixels = 1024 * 1024;

    explicit AppIconCache(QObject* parent = nullptr);

    // The picture fitted into a square of `side` device pixels; a null image while it is being
    // decoded (decoded() follows) and for good when it can't be.
    QImage image(const ImageData& picture, int side);

    // The bounded, scaled decode itself: the size is read from the header and checked before
    // anything is decoded; a smaller picture keeps its own size. Any thread.
    static QImage decode(const Bytes& encoded, int side);

  signals:
    // A picture asked for earlier is ready: its views repaint.
    void decoded();

  private:
    struct Entry {
        std::weak_ptr<const Bytes> picture;
        QImage image;
    };
    std::map<std::pair<const Bytes*, int>, Entry> entries_;
    static constexpr std::size_t minimumSweepSize = 64;
    std::size_t sizeAfterSweep_ = 0;
};

}  // namespace daverost
