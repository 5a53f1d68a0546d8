#pragma once

#include <string_view>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

// Orders display names without regard to letter case; letters with diacritics (ą, ł, ó, ż…) sort
// beside their base letter and after it when the names are otherwise equal.
bool appNameLess(std::string_view a, std::string_view b);
// Stable: apps whose names compare equal keep the source's order.
void sortAppsByDisplayName(std::vector<VirtualAppTask>& apps);

}  // namespace daverost
