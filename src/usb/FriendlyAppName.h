#pragma once

#include <string>
#include <string_view>

namespace daverost {

// A readable name for an app known only by its package: a fixed table of common apps, else the
// last component of the package that isn't a generic word ("com", "android", "app"…),
// capitalised. The class name doesn't change the result.
std::string friendlyAppName(std::string_view packageName, std::string_view className);

}  // namespace daverost
