/*
 * Gives the services a way to reach the application state through an interface, so they need not
 * depend on AppState itself. It keeps a reference and no data of its own, so a query reads the
 * state as it is at that moment. AppState is only forward declared here, which keeps its header
 * out of files that include this one.
 */
#pragma once

#include "link/AppStateServices.h"

namespace daverost {

class AppState;

// AppState as the services see it: the members of AppStateServices, each forwarded to the state.
class AppStateServiceBridge : public AppStateServices {
  public:
    // The state is borrowed, not owned, so it must outlive the bridge.
    explicit AppStateServiceBridge(AppState& state) : state_(state) {}

    std::optional<DiscoveredDevice> activeDevice() const override;
    bool isUSBTunnelActive() const override;
    bool isUSBConnected() const override;
    bool clipboardSyncEnabled() const override;
    bool notificationsEnabled() const override;
    void setLastTransferStatus(std::optional<std::string> text) override;
    void setDesktopStatusMessage(std::optional<std::string> text) override;
    void setTransferProgress(std::optional<double> progress) override;
    void registerTransfer(const TransferTaskItem& item) override;
    void updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) override;
    // A missing localURL leaves a path stored earlier in place.
    void finishTransfer(const Uuid& id, TransferState status,
                        const std::optional<std::filesystem::path>& localURL) override;
    void takeoverPhoneAppOnMac(bool forceRefresh) override;
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop) override;
    void openSingleAppWindow(const VirtualAppTask& app) override;
    void sendCallAction(const std::string& action) override;
    void sendQuickReply(const std::string& replyKey, const std::string& text) override;
    // The state acts on this only while no phone is active and a token is saved; it ignores both
    // arguments.
    void activateUSBTunnel(std::uint16_t localPort, const std::string& deviceName) override;
    std::vector<PhoneNotificationItem> recentNotifications() const override;
    void setRecentNotifications(std::vector<PhoneNotificationItem> items) override;
    void setNotificationCounts(std::vector<NotificationCount> counts) override;
    void setTotalNotificationCount(std::int64_t total) override;

  private:
    AppState& state_;
};

}  // namespace daverost
