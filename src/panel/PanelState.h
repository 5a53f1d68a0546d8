#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/RecentPhonePhoto.h"
#include "link/DeviceModels.h"
#include "link/PhoneNotificationItem.h"
#include "link/TransferModels.h"
#include "link/VirtualAppTask.h"

namespace daverost::panel {

// The Polish or the English text, by the language setting.
inline QString textIn(bool english, const char* polish, const char* englishText) {
    return QString::fromUtf8(english ? englishText : polish);
}

// Calls a control's operation when one is set.
template <typename Signature, typename... Arguments>
void perform(const std::function<Signature>& operation, Arguments&&... arguments) {
    if (operation) operation(std::forward<Arguments>(arguments)...);
}

// What the panel shows, read from the application state on every change.
struct PanelState {
    std::optional<DiscoveredDevice> activeDevice;
    std::vector<DiscoveredDevice> discoveredDevices;
    std::size_t pairedProfileCount = 0;
    bool usbTunnelActive = false;
    bool usbConnected = false;
    std::optional<QString> usbSetupHint;
    bool isMounted = false;
    bool isPaired = false;
    bool english = false;
    QString statusMessage;
    std::optional<QString> latestSystemMessage;
    std::optional<double> transferProgress;
    // Notifications (the card shows while enabled and either list holds something).
    bool notificationsEnabled = false;
    std::vector<NotificationCount> notificationCounts;
    std::int64_t totalNotificationCount = 0;
    std::vector<PhoneNotificationItem> recentNotifications;
    std::set<Uuid> expandedNotificationIds;
    // Desktop & Phone.
    std::optional<VirtualAppTask> handoffApp;
    std::vector<VirtualAppTask> recentPhoneApps;
    // Files, Camera & Tools, and the transfers card inside it.
    std::vector<TransferTaskItem> transfers;
    bool isCapturingScreenshot = false;
    bool isCapturingPhoto = false;
    bool isLoadingPhotos = false;
    std::vector<RecentPhonePhoto> recentPhotos;
    // Settings.
    bool clipboardSyncEnabled = false;
    bool audioSyncEnabled = false;
    bool autoMount = false;
    bool isDropTargeted = false;
    bool showingPairing = false;
    bool showingWirelessAdbSheet = false;
    std::optional<PairingPayload> currentPairingPayload;
    bool showManualInput = false;
    QString manualKeyInput;

    bool showsNotificationsCard() const {
        return notificationsEnabled && (!notificationCounts.empty() || !recentNotifications.empty());
    }
};

// What the panel's controls call: one operation of the application state or of a window each.
struct PanelActions {
    std::function<void()> toggleLanguage;
    std::function<void()> showGuide;
    std::function<void()> showWizard;
    std::function<void()> clearSystemMessage;
    std::function<void()> retryUsbTunnel;
    std::function<void(const DiscoveredDevice&)> selectDevice;
    std::function<void()> pairAdditionalDevice;
    std::function<void(bool)> setShowingPairing;
    std::function<void(bool)> setShowingWirelessAdbSheet;
    std::function<void()> preparePairing;
    std::function<void(const std::string&)> copyText;
    std::function<void()> openManualInput;
    std::function<void(const QString&)> setManualKeyInput;
    std::function<void(const QString&)> manuallyPair;
    std::function<void(bool)> setDropTargeted;
    std::function<void(const std::filesystem::path&)> sendFileToPhone;
    std::function<void()> quit;

    // Notifications.
    std::function<void(const std::optional<std::string>& notifKey, const std::optional<std::string>& appName,
                       const std::optional<std::string>& packageName, bool forceDesktop)>
        openPhoneNotification;
    std::function<void(const VirtualAppTask&)> openSingleAppWindow;
    std::function<void(const Uuid&)> dismissNotification;
    std::function<void(const Uuid&)> toggleNotificationExpanded;
    // Desktop & Phone.
    std::function<void(bool fullscreen)> openVirtualDesktop;
    std::function<void()> showMessages;     // the messages window on its SMS tab
    std::function<void()> showAppLauncher;  // the app launcher window
    std::function<void(bool forceRefresh)> takeoverPhoneAppOnMac;
    std::function<void()> refreshPhoneHandoff;
    // Transfers.
    std::function<void(const Uuid&)> cancelTransfer;
    std::function<void()> clearCompletedTransfers;
    std::function<void(const std::filesystem::path&)> revealInFileManager;
    // Files, Camera & Tools.
    std::function<void(bool isAutomatic)> mountDevice;
    std::function<void()> openFinder;  // the mounted drive in the file manager
    std::function<void()> unmountDevice;
    std::function<void()> showDropZone;
    std::function<void()> pickAndSendFileToPhone;
    std::function<void()> sendClipboardNow;
    std::function<void(bool saveToDesktop)> capturePhoneScreenshotToClipboard;
    std::function<void()> capturePhotoToClipboard;
    std::function<void()> fetchRecentPhotos;
    std::function<void()> openClipboardUrlOnPhone;
    std::function<void()> ringPhone;
    std::function<void(const RecentPhonePhoto&, bool copyOnly, bool revealInFinder)> openRecentPhoto;
    // Settings switches.
    std::function<void(bool)> setClipboardSyncEnabled;
    std::function<void(bool)> setNotificationsEnabled;
    std::function<void(bool)> setAudioSyncEnabled;
    std::function<void(bool)> setAutoMount;
};

}  // namespace daverost::panel
