#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

class DockBridge;

// The apps running on the phone's virtual display, polled every 2 s, and the dock's display
// flags. A package closed from the dock stays out of the list for 30 s. Main thread only.
class LiveTaskbarModel : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr std::chrono::seconds closedHiding{30};

    explicit LiveTaskbarModel(DockBridge& bridge, std::function<Clock::time_point()> now = Clock::now);

    const std::vector<VirtualAppTask>& apps() const { return apps_; }
    bool isDesktopHomeFocused() const { return desktopHomeFocused_; }
    bool isDockExpanded() const { return dockExpanded_; }
    bool isDockPinned() const { return dockPinned_; }
    bool isRefreshing() const { return refreshing_; }
    bool isPolling() const { return timer_.isActive(); }
    const std::map<std::string, Clock::time_point>& closedPackages() const { return closedPackages_; }

    void setDesktopHomeFocused(bool focused);
    void setDockExpanded(bool expanded);
    void setDockPinned(bool pinned);
    void forgetClosedPackage(const std::string& packageName);

    void start();
    // Empties the list; a listing still under way is dropped when it comes back.
    void stop();
    void refresh();
    void markOpened(const VirtualAppTask& app);
    void closeApp(const VirtualAppTask& app);

  signals:
    void changed();

  private:
    void removePackage(const std::string& packageName);

    DockBridge& bridge_;
    std::function<Clock::time_point()> now_;
    std::vector<VirtualAppTask> apps_;
    bool desktopHomeFocused_ = true;
    bool dockExpanded_ = true;
    bool dockPinned_ = false;
    std::map<std::string, Clock::time_point> closedPackages_;
    QTimer timer_;
    bool refreshing_ = false;
    // Each start and stop begins a new generation; a listing of an older one is dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace daverost
