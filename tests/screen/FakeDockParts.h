#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost::testing {

// A bridge whose listings wait until the test answers them, in order.
class FakeDockBridge : public DockBridge {
  public:
    std::deque<AppList> launcherLoads, recentLoads;
    // One log for all commands, so the order between different kinds can be checked, as in "close
    // a" followed by "home".
    std::vector<std::string> calls;
    std::set<std::string> running;
    bool adbReached = false;

    void listAllLauncherApps(AppList done) override { launcherLoads.push_back(std::move(done)); }
    void listRecentVirtualApps(AppList done) override { recentLoads.push_back(std::move(done)); }
    // The second argument is left out of the log, so a test can't tell which value was passed.
    void closeVirtualApp(const std::string& packageName, std::optional<std::int64_t>) override {
        calls.push_back("close " + packageName);
    }
    void openDesktopHome() override { calls.push_back("home"); }
    void sendVirtualDisplayKey(std::int64_t code) override { calls.push_back("key " + std::to_string(code)); }
    void switchToVirtualApp(const std::string& component, std::optional<bool>, bool) override {
        calls.push_back("switch " + component);
    }
    void openWifiSettingsOnVirtualDisplay() override { calls.push_back("wifi"); }
    void adaptVirtualDisplayDensity(double width) override {
        // The fraction is cut off: a width of 470.5 is logged as "density 470".
        calls.push_back("density " + std::to_string(int(width)));
    }
    std::set<std::string> runningSingleAppPackages() override { return running; }
    bool launcherListReachedAdb() override { return adbReached; }
    void closeSingleAppWindow(const std::string& packageName) override {
        calls.push_back("closeWindow " + packageName);
    }
    void closeAllSingleAppWindows() override { calls.push_back("closeAll"); }
    void terminateDesktopProcess() override { calls.push_back("terminate"); }
};

class FakeHost : public PhoneWindowsHost {
  public:
    std::optional<DiscoveredDevice> device;
    bool tunnel = false;
    std::vector<PhoneNotificationItem> notifications;
    std::vector<std::string> opened;
    std::vector<std::string> openedNotifications;  // key, app and package of each, "-" for none

    const std::optional<DiscoveredDevice>& activeDevice() const override { return device; }
    bool isUSBTunnelActive() const override { return tunnel; }
    bool isUSBConnected() const override { return false; }
    const std::vector<PhoneNotificationItem>& recentNotifications() const override { return notifications; }
    void openSingleAppWindow(const VirtualAppTask& app) override { opened.push_back(app.packageName); }
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop) override {
        // The same call goes into both lists: here with the app name and the kind of window, below
        // with key, app and package.
        opened.push_back("notification " + appName.value_or("") + (forceDesktop ? " desktop" : " window"));
        openedNotifications.push_back(notifKey.value_or("-") + " " + appName.value_or("-") + " " +
                                      packageName.value_or("-"));
    }
    void observe(QObject* context, std::function<void()> observer) override {
        observers.emplace_back(context, std::move(observer));
    }
    // What the state's changed signal does, whichever of its properties was set.
    void publish() {
        // Goes through a copy, because an observer may register another one and the growing vector
        // would invalidate the loop.
        const auto now = observers;
        for (const auto& [context, observer] : now) {
            // The pointer turns null when its object is destroyed, so observers of dead objects
            // are skipped, though their entries stay.
            if (context) observer();
        }
    }

  private:
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers;
};

// The id derives from the package alone, so two entries of one package share it even when their
// names differ.
inline VirtualAppTask app(const std::string& package, const std::string& name, bool icon = false) {
    VirtualAppTask task;
    task.id = package + "/.Main";
    task.packageName = package;
    task.displayName = name;
    // These bytes are no picture; they just make the icon present.
    if (icon) task.iconImage = std::make_shared<const Bytes>(Bytes{1, 2, 3});
    return task;
}

// A picture of `size` in one colour, as a PNG file.
inline Bytes png(QSize size, QColor colour) {
    // This format has no alpha channel, so a translucent colour comes out opaque.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

}  // namespace daverost::testing
