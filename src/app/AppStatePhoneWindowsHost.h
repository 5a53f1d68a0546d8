/*
 * Narrows AppState to what the phone windows need: a few read-only views, two requests to open
 * something, and a change notification.
 */
#pragma once

#include "screen/PhoneWindowsHost.h"

namespace daverost {

class AppState;

// The phone windows' view of the application state.
class AppStatePhoneWindowsHost : public PhoneWindowsHost {
  public:
    explicit AppStatePhoneWindowsHost(AppState& state) : state_(state) {}

    // By reference, as is recentNotifications(), so a window can redraw often without copying the
    // device or the list.
    const std::optional<DiscoveredDevice>& activeDevice() const override;
    bool isUSBTunnelActive() const override;
    bool isUSBConnected() const override;
    const std::vector<PhoneNotificationItem>& recentNotifications() const override;
    void openSingleAppWindow(const VirtualAppTask& app) override;
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop) override;
    void observe(QObject* context, std::function<void()> observer) override;

  private:
    // Not owned; the references handed out above point into it.
    AppState& state_;
};

}  // namespace daverost
