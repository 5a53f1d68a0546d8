/*
 * Chooses between the supplied host or bridge and an inert substitute, so callers get a reference
 * and need no null check. The substitutes hold no changing state, which lets one instance of each
 * serve all callers. build() passes the chosen references on to the window it creates.
 */
#include "screen/PhoneWindowsDependencies.h"

#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost {

namespace {

// The getters return references, so the empty values are members that live as long as the object.
class DetachedHost : public PhoneWindowsHost {
  public:
    const std::optional<DiscoveredDevice>& activeDevice() const override { return none_; }
    bool isUSBTunnelActive() const override { return false; }
    bool isUSBConnected() const override { return false; }
    const std::vector<PhoneNotificationItem>& recentNotifications() const override { return empty_; }
    void openSingleAppWindow(const VirtualAppTask&) override {}
    void openPhoneNotification(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, bool) override {}
    // The observer is dropped: nothing here ever changes, so there is nothing to report.
    void observe(QObject*, std::function<void()>) override {}

  private:
    std::optional<DiscoveredDevice> none_;
    std::vector<PhoneNotificationItem> empty_;
};

class DetachedBridge : public DockBridge {
  public:
    // The empty list is delivered inside the call, so `done` runs before the method returns and no
    // caller is left waiting.
    void listAllLauncherApps(AppList done) override { done({}); }
    void listRecentVirtualApps(AppList done) override { done({}); }
    void closeVirtualApp(const std::string&, std::optional<std::int64_t>) override {}
    void openDesktopHome() override {}
    void sendVirtualDisplayKey(std::int64_t) override {}
    void switchToVirtualApp(const std::string&, std::optional<bool>, bool) override {}
    void openWifiSettingsOnVirtualDisplay() override {}
    void adaptVirtualDisplayDensity(double) override {}
    std::set<std::string> runningSingleAppPackages() override { return {}; }
    bool launcherListReachedAdb() override { return false; }
    void closeSingleAppWindow(const std::string&) override {}
    void closeAllSingleAppWindows() override {}
    void terminateDesktopProcess() override {}
};

}  // namespace

// The pointer is read on each call: setting it later affects later calls, not references already
// handed out.
PhoneWindowsHost& PhoneWindowsDependencies::hostOrStandIn() const {
    static DetachedHost detached;
    return host ? *host : detached;
}

DockBridge& PhoneWindowsDependencies::bridgeOrStandIn() const {
    static DetachedBridge detached;
    return bridge ? *bridge : detached;
}

}  // namespace daverost
