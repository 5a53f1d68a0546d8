#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/RecentPhonePhoto.h"

namespace daverost {

// The strip's entries from the phone's recent-photos reply, newest first: each object with a
// string "name", "webPath" and "thumb" whose Base64 decodes to a picture within the thumbnail
// bounds, at most `limit` of them. Thumbnails come decoded to cover the strip's square at the
// screen's `scale`. Off the main thread; entries past the limit are not looked at.
std::vector<RecentPhonePhoto> recentPhotosFrom(const nlohmann::json& body, std::size_t limit, double scale);

}  // namespace daverost
