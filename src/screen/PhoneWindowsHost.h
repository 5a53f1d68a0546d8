#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceModels.h"
#include "link/PhoneNotificationItem.h"
#include "link/VirtualAppTask.h"

class QObject;

namespace daverost {

// What the launcher, the dock and the desktop-style home use of the application state. The
// application implements it over AppState and gives it to the windows at start-up; tests put in
// their own. Main thread only.
class PhoneWindowsHost {
  public:
    virtual ~PhoneWindowsHost() = default;

    virtual const std::optional<DiscoveredDevice>& activeDevice() const = 0;
    virtual bool isUSBTunnelActive() const = 0;
    virtual bool isUSBConnected() const = 0;
    virtual const std::vector<PhoneNotificationItem>& recentNotifications() const = 0;

    virtual void openSingleAppWindow(const VirtualAppTask& app) = 0;
    virtual void openPhoneNotification(const std::optional<std::string>& notifKey,
                                       const std::optional<std::string>& appName,
                                       const std::optional<std::string>& packageName, bool forceDesktop) = 0;

    // Calls `observer` after the state published a change, while `context` lives.
    virtual void observe(QObject* context, std::function<void()> observer) = 0;

    // Which phone a list was loaded for: the active phone and whether the cable carries it.
    std::string phoneTag() const;
};

}  // namespace daverost
