// The phone's recent-photos reply: the JSON walked for the strip's entries and each thumbnail
// decoded from Base64 to the strip's size.
//
// Input: the first byte picks the screen's scale (1, 1.5, 2 or 3); the rest is the reply body.

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "app/PhoneImage.h"
#include "app/RecentPhotosReply.h"

using namespace daverost;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The image format plugins (JPEG, WebP, ...) are found through the application.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr double scales[] = {1.0, 1.5, 2.0, 3.0};
    const double scale = scales[data[0] % 4];
    const auto body = nlohmann::json::parse(data + 1, data + size, nullptr, false);
    constexpr std::size_t limit = 12;
    const auto photos = recentPhotosFrom(body, limit, scale);
    if (photos.size() > limit) abort();
    const int side = static_cast<int>(std::ceil(recentPhotoThumbnailPoints * scale));
    for (const auto& photo : photos) {
        const QImage& thumbnail = photo.thumbnail;
        if (thumbnail.isNull()) abort();
        // Only the square drawn is kept, whatever size was sent.
        if (thumbnail.width() != thumbnail.height() || thumbnail.width() > side) abort();
        if (thumbnail.devicePixelRatio() != scale) abort();
    }
    return 0;
}
