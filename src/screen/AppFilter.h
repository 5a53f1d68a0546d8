#pragma once

#include <string>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

// The search of the launcher and the desktop-style home: the query trimmed; empty shows every
// app, otherwise the apps whose name, or else package, contains it, ignoring case, in list order.
std::vector<VirtualAppTask> filterApps(const std::vector<VirtualAppTask>& apps, const std::string& query);

// Whether any app of the list came with an icon (a list without any is the fallback list and
// is loaded again on the next chance).
bool anyHasIcon(const std::vector<VirtualAppTask>& apps);

// Whether two lists hold the same apps in the same order: every field alike, icons by their
// bytes.
bool sameApps(const std::vector<VirtualAppTask>& a, const std::vector<VirtualAppTask>& b);

}  // namespace daverost
