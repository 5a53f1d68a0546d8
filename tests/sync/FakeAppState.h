#pragma once

#include <algorithm>
#include <vector>

#include "link/AppStateServices.h"

namespace daverost::testing {

// The application state as the receiver sees it, keeping what it is told.
class FakeAppState : public AppStateServices {
  public:
    std::optional<DiscoveredDevice> activeDevice() const override { return device; }
    bool isUSBTunnelActive() const override { return usbTunnelActive; }
    bool isUSBConnected() const override { return false; }
    bool clipboardSyncEnabled() const override { return clipboardSync; }
    bool notificationsEnabled() const override { return notificationSync; }

    void setLastTransferStatus(std::optional<std::string> text) override {
        if (text) statuses.push_back(*text);
    }
    void setDesktopStatusMessage(std::optional<std::string>) override {}
    void setTransferProgress(std::optional<double>) override {}

    void registerTransfer(const TransferTaskItem& item) override {
        transfers.insert(transfers.begin(), item);
    }
    void updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) override {
        if (auto* item = find(id)) {
            item->transferredBytes = transferred;
            if (total >= 1) item->totalBytes = total;
            ++updates;
        }
    }
    void finishTransfer(const Uuid& id, TransferState status,
                        const std::optional<std::filesystem::path>& localURL) override {
        if (auto* item = find(id)) {
            item->status = status;
            if (localURL) item->localURL = localURL;
        }
    }

    void takeoverPhoneAppOnMac(bool forceRefresh) override { takeovers.push_back(forceRefresh); }
    void openPhoneNotification(const std::optional<std::string>&, const std::optional<std::string>&,
                               const std::optional<std::string>&, bool) override {}
    void openSingleAppWindow(const VirtualAppTask&) override {}
    void sendCallAction(const std::string&) override {}
    void sendQuickReply(const std::string&, const std::string&) override {}

    std::vector<PhoneNotificationItem> recentNotifications() const override { return notifications; }
    void setRecentNotifications(std::vector<PhoneNotificationItem> items) override {
        notifications = std::move(items);
    }
    void setNotificationCounts(std::vector<NotificationCount> value) override { counts = std::move(value); }
    void setTotalNotificationCount(std::int64_t value) override { total = value; }

    TransferTaskItem* find(const Uuid& id) {
        auto it =
            std::find_if(transfers.begin(), transfers.end(), [&](const auto& item) { return item.id == id; });
        return it == transfers.end() ? nullptr : &*it;
    }
    bool hasEnded(std::size_t count) const {
        return transfers.size() >= count &&
               std::all_of(transfers.begin(), transfers.end(),
                           [](const auto& item) { return item.status != TransferState::inProgress; });
    }

    std::optional<DiscoveredDevice> device;
    bool usbTunnelActive = false;
    bool clipboardSync = true;
    bool notificationSync = true;
    std::vector<std::string> statuses;
    std::vector<TransferTaskItem> transfers;
    int updates = 0;
    std::vector<bool> takeovers;
    std::vector<PhoneNotificationItem> notifications;
    std::vector<NotificationCount> counts;
    std::int64_t total = 0;
};

}  // namespace daverost::testing
