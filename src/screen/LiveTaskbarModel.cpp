/*
 * Keeps a list of apps in step with what the bridge reports, by a repeating timer and by local
 * edits made ahead of the next report. refresh() asks for a listing, and its callback replaces the
 * list unless start() or stop() has moved the generation on in between. The edits of markOpened()
 * and closeApp() show at once and last until the next listing, which is filtered by the packages
 * closed lately.
 */
#include "screen/LiveTaskbarModel.h"

#include <QPointer>

#include <algorithm>

#include "screen/DockBridge.h"

namespace daverost {

LiveTaskbarModel::LiveTaskbarModel(DockBridge& bridge, std::function<Clock::time_point()> now)
    : bridge_(bridge), now_(std::move(now)) {
    timer_.setInterval(pollInterval);
    connect(&timer_, &QTimer::timeout, this, &LiveTaskbarModel::refresh);
}

void LiveTaskbarModel::setDesktopHomeFocused(bool focused) {
    desktopHomeFocused_ = focused;
    emit changed();
}

void LiveTaskbarModel::setDockExpanded(bool expanded) {
    dockExpanded_ = expanded;
    emit changed();
}

void LiveTaskbarModel::setDockPinned(bool pinned) {
    dockPinned_ = pinned;
    emit changed();
}

void LiveTaskbarModel::forgetClosedPackage(const std::string& packageName) {
    closedPackages_.erase(packageName);
}

void LiveTaskbarModel::start() {
    ++generation_;
    refreshing_ = false;
    refresh();
    timer_.start();
}

void LiveTaskbarModel::stop() {
    ++generation_;
    refreshing_ = false;
    timer_.stop();
    apps_.clear();
    closedPackages_.clear();
    emit changed();
}

void LiveTaskbarModel::refresh() {
    // One listing at a time: a tick that finds one under way is skipped, not queued.
    if (refreshing_) return;
    refreshing_ = true;
    const auto generation = generation_;
    QPointer<LiveTaskbarModel> self(this);
    bridge_.listRecentVirtualApps([self, generation](std::vector<VirtualAppTask> recent) {
        // refreshing_ stays untouched here: start() or stop() has cleared it, and a listing of the
        // newer generation may hold it now.
        if (!self || generation != self->generation_) return;
        const auto now = self->now_();
        // Lapsed entries go before the filter runs, so a package closed exactly 30 s ago is listed
        // again.
        std::erase_if(self->closedPackages_,
                      [&](const auto& entry) { return now - entry.second >= closedHiding; });
        std::erase_if(recent, [&](const VirtualAppTask& app) {
            return self->closedPackages_.contains(app.packageName);
        });
        self->apps_ = std::move(recent);
        self->refreshing_ = false;
        emit self->changed();
    });
}

void LiveTaskbarModel::removePackage(const std::string& packageName) {
    std::erase_if(apps_, [&](const VirtualAppTask& app) { return app.packageName == packageName; });
}

void LiveTaskbarModel::markOpened(const VirtualAppTask& opened) {
    const VirtualAppTask app = opened;  // may be an element of apps_, which changes below
    closedPackages_.erase(app.packageName);
    desktopHomeFocused_ = false;
    removePackage(app.packageName);
    apps_.insert(apps_.begin(), app);
    emit changed();
}

void LiveTaskbarModel::closeApp(const VirtualAppTask& closed) {
    const VirtualAppTask app = closed;  // may be an element of apps_, which changes below
    closedPackages_[app.packageName] = now_();
    removePackage(app.packageName);
    bridge_.closeVirtualApp(app.packageName, app.taskId);
    // Closing the last listed app marks the home as focused and asks the bridge to open it.
    if (apps_.empty()) {
        desktopHomeFocused_ = true;
        bridge_.openDesktopHome();
    }
    emit changed();
}

}  // namespace daverost
