#include "screen/LauncherAppList.h"

#include <QPointer>

#include "screen/AppFilter.h"
#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost {

LauncherAppList::LauncherAppList(PhoneWindowsHost& host, DockBridge& bridge, bool loading)
    : host_(host), bridge_(bridge), loading_(loading) {}

void LauncherAppList::load(QObject* owner, const std::function<void()>& changed) {
    const auto generation = ++generation_;
    const std::string phone = host_.phoneTag();
    // The list of this same phone stays shown while it is fetched again (the reload rule asks
    // for that on every sighting of a phone whose list came without icons), and a reply with
    // the same apps changes nothing.
    const bool refreshing = !loading_ && listPhone_ == phone;
    if (!refreshing) {
        loading_ = true;
        changed();
    }
    // The list lives in its owner: the owner's lifetime guards both.
    QPointer<QObject> alive(owner);
    bridge_.listAllLauncherApps(
        [this, alive, generation, phone, refreshing, changed](std::vector<VirtualAppTask> apps) {
            if (!alive || generation != generation_) return;
            const bool samePhone = phone == host_.phoneTag();
            // An empty list still tells its views: why it is empty may have changed.
            if (refreshing && samePhone && !apps.empty() && sameApps(apps, apps_)) return;
            loading_ = false;
            // Made for a phone no longer in use: the load that the change started brings the list.
            if (samePhone) {
                apps_ = std::move(apps);
                listPhone_ = phone;
            }
            changed();
        });
}

}  // namespace daverost
