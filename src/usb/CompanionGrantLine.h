#pragma once

#include <string>

namespace daverost {

// Device-side line that gives the companion app its permissions and its notification listener;
// each step's errors go to /dev/null and it ends with "true", so one failing grant stops nothing.
extern const std::string companionGrantLine;

}  // namespace daverost
