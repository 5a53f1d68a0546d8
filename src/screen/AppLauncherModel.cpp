#include "screen/AppLauncherModel.h"

#include <QPointer>

#include "platform/Defaults.h"
#include "screen/AppFilter.h"
#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost {

AppLauncherModel::AppLauncherModel(PhoneWindowsHost& host, DockBridge& bridge)
    : host_(host),
      bridge_(bridge),
      wideWindowMode_(platform::Defaults::standard().boolean(wideWindowKey).value_or(false)) {}

std::vector<VirtualAppTask> AppLauncherModel::filteredApps() const {
    return filterApps(apps_, query_);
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
    loading_ = true;
    const auto generation = ++generation_;
    const std::string phone = host_.phoneTag();
    QPointer<AppLauncherModel> self(this);
    emit changed();
    bridge_.listAllLauncherApps([self, generation, phone](std::vector<VirtualAppTask> apps) {
        if (!self || generation != self->generation_) return;
        self->loading_ = false;
        // Made for a phone no longer in use: the load that the change started brings the list.
        if (phone == self->host_.phoneTag()) self->apps_ = std::move(apps);
        emit self->changed();
    });
}

void AppLauncherModel::reloadIfWithoutIcons() {
    if (!apps_.empty() && anyHasIcon(apps_)) return;
    load();
}

}  // namespace daverost
