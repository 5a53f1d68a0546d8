#pragma once

#include <QImage>

#include <string>

#include "platform/Uuid.h"

namespace daverost {

// The strip's thumbnails are squares of this many points.
inline constexpr int recentPhotoThumbnailPoints = 50;

// One entry of the phone's recent-photos strip.
struct RecentPhonePhoto {
    Uuid id;
    std::string name;
    std::string webPath;
    QImage thumbnail;  // decoded at the size drawn; null until loaded
};

}  // namespace daverost
