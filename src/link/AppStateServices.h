#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceModels.h"
#include "link/PhoneNotificationItem.h"
#include "link/TransferModels.h"
#include "link/VirtualAppTask.h"

namespace daverost {

// What the services (sync, drive, usb) use of the application state. AppState implements it;
// main() hands it to each service's dependencies at construction, tests hand a fake. Every
// member is called on the main thread only: services hop there with platform::runOnMain before
// they touch it.
// Extend it additively when a service needs another member of the application state.
class AppStateServices {
  public:
    virtual ~AppStateServices() = default;

    // Connection
    virtual std::optional<DiscoveredDevice> activeDevice() const = 0;
    virtual bool isUSBTunnelActive() const = 0;
    virtual bool isUSBConnected() const = 0;

    // Settings
    virtual bool clipboardSyncEnabled() const = 0;
    virtual bool notificationsEnabled() const = 0;

    // Status lines
    virtual void setLastTransferStatus(std::optional<std::string> text) = 0;
    virtual void setDesktopStatusMessage(std::optional<std::string> text) = 0;
    // The phone's desktop and app windows are all gone: a line about them is out of date.
    virtual void phoneWindowsClosed() {}

    // Transfers
    virtual void setTransferProgress(std::optional<double> progress) = 0;
    virtual void registerTransfer(const TransferTaskItem& item) = 0;
    virtual void updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) = 0;
    virtual void finishTransfer(const Uuid& id, TransferState status,
                                const std::optional<std::filesystem::path>& localURL) = 0;

    // Phone apps on the computer
    virtual void takeoverPhoneAppOnMac(bool forceRefresh) = 0;
    virtual void openPhoneNotification(const std::optional<std::string>& notifKey,
                                       const std::optional<std::string>& appName,
                                       const std::optional<std::string>& packageName, bool forceDesktop) = 0;
    virtual void openSingleAppWindow(const VirtualAppTask& app) = 0;

    // Calls and replies
    virtual void sendCallAction(const std::string& action) = 0;
    virtual void sendQuickReply(const std::string& replyKey, const std::string& text) = 0;

    // Phone notifications (newest first), written by the receiver's notification routes.
    virtual std::vector<PhoneNotificationItem> recentNotifications() const { return {}; }
    virtual void setRecentNotifications(std::vector<PhoneNotificationItem> items) { (void)items; }
    virtual void setNotificationCounts(std::vector<NotificationCount> counts) { (void)counts; }
    virtual void setTotalNotificationCount(std::int64_t total) { (void)total; }
};

}  // namespace daverost
