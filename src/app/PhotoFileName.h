#pragma once

#include <string>

namespace daverost {

// The file name for a photo the phone names: the part after the last "/" or "\", cleaned as every
// name the phone gives (sync::cleanPhoneFileName), or "photo.jpg" when nothing is left of it.
std::string photoFileName(const std::string& phoneName);

}  // namespace daverost
