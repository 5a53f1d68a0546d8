#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

// Orders display names the way the user's language does (ICU's collator for `locale`, the
// user's own when empty): letter case is ignored and runs of digits compare as numbers.
bool appNameLess(std::string_view a, std::string_view b, const std::string& locale = {});
// Stable: apps whose names compare equal keep the source's order.
void sortAppsByDisplayName(std::vector<VirtualAppTask>& apps, const std::string& locale = {});

}  // namespace daverost
