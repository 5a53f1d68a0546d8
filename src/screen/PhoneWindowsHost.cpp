#include "screen/PhoneWindowsHost.h"

#include <QObject>

namespace daverost {

namespace {

// Stands in until the application installs its host: no phone, and actions do nothing.
class DetachedHost : public PhoneWindowsHost {
  public:
    const std::optional<DiscoveredDevice>& activeDevice() const override { return none_; }
    bool isUSBTunnelActive() const override { return false; }
    bool isUSBConnected() const override { return false; }
    const std::vector<PhoneNotificationItem>& recentNotifications() const override { return empty_; }
    void openSingleAppWindow(const VirtualAppTask&) override {}
    void openPhoneNotification(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, bool) override {}
    void observe(QObject*, std::function<void()>) override {}

  private:
    std::optional<DiscoveredDevice> none_;
    std::vector<PhoneNotificationItem> empty_;
};

PhoneWindowsHost* installed = nullptr;

}  // namespace

void PhoneWindowsHost::install(PhoneWindowsHost* host) {
    installed = host;
}

PhoneWindowsHost& PhoneWindowsHost::current() {
    static DetachedHost detached;
    return installed ? *installed : detached;
}

std::string PhoneWindowsHost::phoneTag() const {
    const auto& device = activeDevice();
    return (device ? device->id : std::string()) + (isUSBTunnelActive() ? "|usb" : "|net");
}

}  // namespace daverost
