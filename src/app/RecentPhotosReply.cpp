/*
 * Turns the phone's JSON list into strip entries in the order received, skipping each unusable
 * entry so that one bad item doesn't cost the rest.
 */
#include "app/RecentPhotosReply.h"

#include <cmath>

#include "app/PhoneImage.h"
#include "platform/Base64.h"

namespace daverost {

std::vector<RecentPhonePhoto> recentPhotosFrom(const nlohmann::json& body, std::size_t limit, double scale) {
    std::vector<RecentPhonePhoto> photos;
    if (!body.is_object()) return photos;
    const auto list = body.find("photos");
    if (list == body.end() || !list->is_array()) return photos;
    // Rounded up so the square is fully covered: 50 points at scale 1.25 give 63 pixels.
    const int side = static_cast<int>(std::ceil(recentPhotoThumbnailPoints * scale));
    for (const auto& item : *list) {
        // Counts kept entries, so skipped ones don't use up the limit.
        if (photos.size() >= limit) break;
        if (!item.is_object()) continue;
        const auto name = item.find("name"), webPath = item.find("webPath"), thumb = item.find("thumb");
        if (name == item.end() || !name->is_string() || webPath == item.end() || !webPath->is_string() ||
            thumb == item.end() || !thumb->is_string())
            continue;
        const auto& text = thumb->get_ref<const std::string&>();
        // Four Base64 characters carry three bytes, so the size is known before decoding.
        if (text.size() / 4 * 3 > maxThumbnailBytes) continue;
        const auto bytes = platform::base64Decode(text);
        if (!bytes) continue;
        QImage thumbnail = decodedThumbnail(*bytes, side);
        if (thumbnail.isNull()) continue;
        // At scale 2, 100 pixels are drawn as 50 points.
        thumbnail.setDevicePixelRatio(scale);
        photos.push_back(
            {Uuid(), name->get<std::string>(), webPath->get<std::string>(), std::move(thumbnail)});
    }
    return photos;
}

}  // namespace daverost
