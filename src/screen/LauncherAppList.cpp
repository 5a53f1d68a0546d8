#include "screen/LauncherAppList.h"

#include <QPointer>

#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost {

LauncherAppList::LauncherAppList(PhoneWindowsHost& host, DockBridge& bridge, bool loading)
    : host_(host), bridge_(bridge), loading_(loading) {}

void LauncherAppList::load(QObject* owner, const std::function<void()>& changed) {
    loading_ = true;
    const auto generation = ++generation_;
    const std::string phone = host_.phoneTag();
    changed();
    // The list lives in its owner: the owner's lifetime guards both.
    QPointer<QObject> alive(owner);
    bridge_.listAllLauncherApps([this, alive, generation, phone, changed](std::vector<VirtualAppTask> apps) {
        if (!alive || generation != generation_) return;
        loading_ = false;
        // Made for a phone no longer in use: the load that the change started brings the list.
        if (phone == host_.phoneTag()) apps_ = std::move(apps);
        changed();
    });
}

}  // namespace daverost
