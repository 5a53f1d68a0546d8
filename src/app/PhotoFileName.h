#pragma once

#include <string>

namespace daverost {

// The file name for a photo the phone names: the part after the last "/" or "\", or
// "photo.jpg" when that is empty, "." or "..", holds a control character, is not UTF-8 or is
// longer than a file name may be.
std::string photoFileName(const std::string& phoneName);

}  // namespace daverost
