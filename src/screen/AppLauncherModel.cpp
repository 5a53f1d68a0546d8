/*
 * Joins the app list with the search text and the saved window layout, and emits changed() after
 * an update so that views read the new state back.
 */
#include "screen/AppLauncherModel.h"

#include "platform/Defaults.h"
#include "screen/AppFilter.h"
#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost {

AppLauncherModel::AppLauncherModel(PhoneWindowsHost& host, DockBridge& bridge)
    : host_(host),
      bridge_(bridge),
      list_(host, bridge, true),
      wideWindowMode_(platform::Defaults::standard().boolean(wideWindowKey).value_or(false)) {}

std::vector<VirtualAppTask> AppLauncherModel::filteredApps() const {
    return filterApps(list_.apps(), query_);
}

void AppLauncherModel::setQuery(const std::string& query) {
    query_ = query;
    emit changed();
}

void AppLauncherModel::setWideWindowMode(bool wide) {
    wideWindowMode_ = wide;
    platform::Defaults::standard().setBoolean(wideWindowKey, wide);
    emit changed();
}

void AppLauncherModel::load() {
    list_.load(this, [this] { emit changed(); });
}

void AppLauncherModel::reloadIfWithoutIcons() {
    // An empty list counts as one without icons and is loaded too; a single icon is enough to keep
    // the list.
    if (!list_.apps().empty() && anyHasIcon(list_.apps())) return;
    load();
}

}  // namespace daverost
