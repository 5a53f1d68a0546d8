#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/DriveController.h"
#include "app/PhoneActionsController.h"
#include "app/PhoneAppsController.h"
#include "app/PhotosController.h"
#include "app/Published.h"
#include "app/RecentPhonePhoto.h"
#include "app/TransfersList.h"
#include "link/DeviceModels.h"
#include "link/L10n.h"
#include "link/PhoneNotificationItem.h"
#include "link/TransferModels.h"
#include "link/VirtualAppTask.h"

namespace daverost {

class AppStateHost;
class AppStateServices;
class ConnectionLifecycle;
class LastAuthToken;
class UsbAutoSwitch;
class UsbController;

namespace platform {
class Pasteboard;
class UrlOpener;
}  // namespace platform

// The single observable application state. Main thread only. Views connect to changed(), which
// fires once per event-loop turn after any number of assignments, and read the properties.
// The operations are one-line forwarders to the controllers that own them (ConnectionLifecycle,
// UsbController, DriveController, TransfersList, PhoneAppsController, PhoneActionsController,
// PhotosController); new operations
// go into a controller, not here.
class AppState : public QObject, public ChangePublisher {
    Q_OBJECT

  public:
    // Built by main() through configureShared() (after the application object), or with the
    // default dependencies on first use; kept until the process ends.
    static AppState& shared();

    // What the controllers call; the shared services unless a test puts its own in.
    struct Dependencies {
        DriveController::Dependencies drive = DriveController::standardDependencies();
        TransfersList::Dependencies transfers = TransfersList::standardDependencies();
        PhoneAppsController::Dependencies phoneApps;
        PhoneActionsController::Dependencies phoneActions;
        PhotosController::Dependencies photos;
        // The last phone's token in the keychain; nothing is kept when null.
        std::shared_ptr<LastAuthToken> savedToken;
        // Where files and links are handed to the desktop; one that opens nothing when null.
        std::shared_ptr<platform::UrlOpener> urlOpener;
        // The desktop's clipboard; an in-memory one of the state's own when null.
        std::shared_ptr<platform::Pasteboard> pasteboard;
    };
    // Builds the shared state; false when it was already asked for (and so built without these).
    static bool configureShared(Dependencies dependencies);

    // A state read from the current settings and key vault. Tests make their own.
    AppState() : AppState(Dependencies{}) {}
    explicit AppState(Dependencies dependencies);
    ~AppState() override;

    // What the services (sync, drive, usb) are given of this state at their construction; it
    // must outlive them. Main thread only.
    AppStateServices& services();

    // The desktop's link and file opener and its clipboard, for the controllers and the panel.
    // Main thread only.
    platform::UrlOpener& urlOpener() const { return *urlOpener_; }
    platform::Pasteboard& pasteboard() const { return *pasteboard_; }

    void publishChange() override;

    // Published properties, in declaration order.
    Published<ConnectionStatus> connectionStatus{this, ConnectionStatus::searching()};
    Published<std::optional<DiscoveredDevice>> activeDevice{this};
    Published<std::vector<DiscoveredDevice>> discoveredDevices{this, {}};
    Published<std::vector<PairedDeviceProfile>> pairedDeviceProfiles;
    Published<std::vector<TransferTaskItem>> transfers{this, {}};
    Published<bool> isCapturingScreenshot{this, false};
    Published<bool> isPaired{this, false};
    Published<bool> isUSBConnected{this, false};
    Published<bool> isUSBTunnelActive{this, false};
    Published<std::optional<std::string>> usbSetupHint{this};
    Published<bool> autoSwitchToUSB;
    Published<bool> clipboardSyncEnabled;
    Published<bool> notificationsEnabled;
    Published<bool> audioSyncEnabled;
    Published<AppLanguage> appLanguage;
    Published<std::vector<RecentPhonePhoto>> recentPhotos{this, {}};
    Published<bool> isLoadingPhotos{this, false};
    Published<bool> isCapturingPhoto{this, false};
    Published<std::optional<VirtualAppTask>> handoffApp{this};
    Published<std::vector<VirtualAppTask>> recentPhoneApps{this, {}};
    Published<bool> showingWirelessAdbSheet{this, false};
    Published<std::vector<PhoneNotificationItem>> recentNotifications{this, {}};
    Published<std::set<Uuid>> expandedNotificationIds{this, {}};
    Published<std::vector<NotificationCount>> notificationCounts{this, {}};
    Published<std::int64_t> totalNotificationCount{this, 0};
    Published<std::optional<std::string>> lastTransferStatus;
    Published<std::optional<std::string>> desktopStatusMessage;
    Published<std::optional<std::string>> latestSystemMessage{this};
    Published<std::optional<double>> transferProgress{this};
    Published<bool> isDropTargeted{this, false};
    Published<bool> isMounted{this, false};
    Published<bool> autoMount{this, true};
    Published<std::optional<PairingPayload>> currentPairingPayload{this};
    Published<std::string> statusMessage{this, "Inicjalizacja..."};
    Published<bool> showingPairing{this, false};
    Published<std::string> manualKeyInput{this, ""};
    Published<bool> showManualInput{this, false};

    // Status lines and language.
    void clearSystemMessage();
    void toggleLanguage();
    // The English text when the language is English, else the Polish one.
    std::string t(const std::string& polish, const std::string& english) const;

    // Transfer list (newest first, at most 15).
    void registerTransfer(const TransferTaskItem& item);
    void updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total);
    void finishTransfer(const Uuid& id, TransferState status,
                        const std::optional<std::filesystem::path>& localURL);
    void cancelTransfer(const Uuid& id);
    void clearCompletedTransfers();
    // Files to the phone: one given, or those chosen in a file dialog (kept above `over`).
    void sendFileToPhone(const std::filesystem::path& fileURL);
    void pickAndSendFileToPhone(QWidget* over = nullptr);

    // Phone apps on the computer, hand-off and the notification list.
    void performSmartHandoff();
    void refreshPhoneHandoff();
    void openVirtualDesktop(bool fullscreen);
    void dismissNotification(const Uuid& id);
    void toggleNotificationExpanded(const Uuid& id);
    void takeoverPhoneAppOnMac(bool forceRefresh);
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop);
    void openSingleAppWindow(const VirtualAppTask& app);

    // One-shot phone actions through the tunnel to the active phone.
    void sendClipboardNow();
    void ringPhone();
    void sendCallAction(const std::string& action);
    void sendQuickReply(const std::string& replyKey, const std::string& text);
    void openClipboardUrlOnPhone();

    // Pictures from the phone: screenshot, camera photo, the recent-photos strip.
    void capturePhoneScreenshotToClipboard(bool saveToDesktop);
    void capturePhotoToClipboard();
    void fetchRecentPhotos();
    void openRecentPhoto(const RecentPhonePhoto& photo, bool copyOnly, bool revealInFinder);

    // Phone drive: mount the active phone's storage, unmount it, open it in the file manager.
    // The slow work runs in the background; outcomes land in the connection status and the
    // status lines.
    void mountDevice(bool isAutomatic);
    void unmountDevice();
    void openFinder();
    // Another phone becomes the active one: see DriveController::switchPhone.
    void switchPhoneDrive(std::function<void()> activate);

    // The cable: the USB detector reports here from startUsbMonitoring on; each report returns at
    // once and is handled in a later main-thread turn.
    void startUsbMonitoring();
    void usbDeviceDidConnect(std::int64_t vendorId, std::int64_t productId, const std::string& deviceName);
    void usbDeviceDidDisconnect();
    void retryUSBTunnelManually();
    UsbAutoSwitch& usbAutoSwitch();

    // Connection lifecycle: start-up of the services, pairing, beacons, the manual choice of a
    // phone and the drop of a phone that is gone.
    void startServices();
    void preparePairing();
    void selectDevice(const DiscoveredDevice& device);
    void startPairAdditionalDevice();
    void manuallyPair(const std::string& keyBase64);
    void handleConnectionLost(const std::string& reason);
    ConnectionLifecycle& connection();

  signals:
    // Some published property was assigned; sent once per event-loop turn.
    void changed();

  private:
    bool changePending_ = false;
    std::shared_ptr<LastAuthToken> savedToken_;
    std::shared_ptr<platform::UrlOpener> urlOpener_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::unique_ptr<AppStateHost> host_;
    std::shared_ptr<ConnectionLifecycle> connection_;  // made on first use
    std::unique_ptr<UsbController> usb_;
    std::shared_ptr<DriveController> drive_;
    std::unique_ptr<TransfersList> transfers_;
    std::shared_ptr<PhoneAppsController> phoneApps_;
    std::shared_ptr<PhoneActionsController> phoneActions_;
    std::shared_ptr<PhotosController> photos_;
};

}  // namespace daverost
