/*
 * Narrows an app list by a search text and tells whether two lists are alike, changing neither.
 */
#include "screen/AppFilter.h"

#include <QString>

#include <algorithm>

namespace daverost {

std::vector<VirtualAppTask> filterApps(const std::vector<VirtualAppTask>& apps, const std::string& query) {
    // Trimming first makes a query of spaces alone count as empty, which returns the whole list.
    const QString needle = QString::fromStdString(query).trimmed();
    if (needle.isEmpty()) return apps;
    std::vector<VirtualAppTask> result;
    for (const auto& app : apps) {
        if (QString::fromStdString(app.displayName).contains(needle, Qt::CaseInsensitive) ||
            QString::fromStdString(app.packageName).contains(needle, Qt::CaseInsensitive)) {
            result.push_back(app);
        }
    }
    return result;
}

bool anyHasIcon(const std::vector<VirtualAppTask>& apps) {
    return std::any_of(apps.begin(), apps.end(),
                       [](const VirtualAppTask& app) { return app.iconImage != nullptr; });
}

bool sameApps(const std::vector<VirtualAppTask>& a, const std::vector<VirtualAppTask>& b) {
    const auto sameIcon = [](const ImageData& x, const ImageData& y) {
        // Comparing the pointers settles a shared icon, or two missing ones, without reading
        // bytes; one missing icon makes the pair differ.
        return x == y || (x && y && *x == *y);
    };
    // With both ends given, lists of different lengths compare unequal instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
        return x.id == y.id && x.packageName == y.packageName && x.displayName == y.displayName &&
               sameIcon(x.iconImage, y.iconImage) && x.taskId == y.taskId && x.bounds == y.bounds &&
               x.isVisible == y.isVisible && x.isFreeform == y.isFreeform;
    });
}

}  // namespace daverost
