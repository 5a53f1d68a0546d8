/*
 * Holds the program's observable state and hands its operations to the controllers behind it.
 * Construction loads the stored settings and attaches observers that write later assignments back,
 * then builds the controllers on top of the state. Assignments to the properties end in
 * publishChange, which folds those of one event-loop turn into a single signal. The connection
 * lifecycle is the exception among the parts: it is built on first use, and startServices both
 * builds and starts it.
 */
#include "app/AppState.h"

#include <QMetaObject>

#include <mutex>

#include "app/AppStateHost.h"
#include "app/ChangeCoalescing.h"
#include "app/ConnectionLifecycle.h"
#include "app/UsbController.h"
#include "link/CryptoManager.h"
#include "link/LastAuthToken.h"
#include "platform/Defaults.h"
#include "platform/Pasteboard.h"
#include "platform/SharedInstance.h"
#include "platform/UrlOpener.h"
#include "sync/MacSyncManager.h"

namespace daverost {

namespace {

// Each key serves both the read at construction and the observer that stores changes. Under a
// renamed key the saved choice is no longer found, and the setting returns to its default: false
// for autoUsbKey, true for the three others.
constexpr const char* autoUsbKey = "daverost_auto_usb";
constexpr const char* clipboardSyncKey = "daverost_clipboard_sync";
constexpr const char* notificationSyncKey = "daverost_notif_sync";
constexpr const char* audioSyncKey = "daverost_audio_sync";

// A synchronisation setting: the stored Boolean, true when absent or of another type.
bool syncSetting(const char* key) {
    return platform::Defaults::standard().boolean(key).value_or(true);
}

// The observer keeps the pointer, not a copy of the text, so `key` must outlive the property; the
// string constants above do.
Published<bool>::Observer storeBoolean(const char* key) {
    return [key](const bool& value) { platform::Defaults::standard().setBoolean(key, value); };
}

std::vector<PairedDeviceProfile> loadPairedDeviceProfiles() {
    auto& vault = CryptoManager::shared();
    // Held for the whole read, so code that takes the same lock cannot change the file halfway
    // through.
    std::lock_guard guard(vault.nonceLock);
    return CryptoManager::readProfileFile(vault.profilesFileURL).profiles;
}

}  // namespace

AppState& AppState::shared() {
    return *platform::SharedInstance<AppState>::process().get([] { return std::make_shared<AppState>(); });
}

bool AppState::configureShared(Dependencies dependencies) {
    return platform::SharedInstance<AppState>::process().build(
        "AppState", [&] { return std::make_shared<AppState>(std::move(dependencies)); });
}

// Members are initialised in the order the header declares them, whatever the order of this list.
// That order matters: host_ takes savedToken_, usb_ dereferences host_, and the controllers
// receive *this, so the properties must exist before them. Moving a declaration in the header can
// therefore break start-up. Each null dependency is replaced here, which is what lets urlOpener()
// and pasteboard() dereference their pointers without a test.
AppState::AppState(Dependencies dependencies)
    : pairedDeviceProfiles(this, loadPairedDeviceProfiles()),
      autoSwitchToUSB(this, platform::Defaults::standard().boolean(autoUsbKey).value_or(false),
                      storeBoolean(autoUsbKey)),
      clipboardSyncEnabled(this, syncSetting(clipboardSyncKey), storeBoolean(clipboardSyncKey)),
      notificationsEnabled(this, syncSetting(notificationSyncKey), storeBoolean(notificationSyncKey)),
      audioSyncEnabled(this, syncSetting(audioSyncKey), storeBoolean(audioSyncKey)),
      appLanguage(this, L10n::current(), [](const AppLanguage& language) { L10n::setCurrent(language); }),
      lastTransferStatus(this, std::nullopt,
                         [this](const std::optional<std::string>& text) {
                             // Only non-empty text is carried over, so clearing a status keeps the
                             // latest message. After lastTransferStatus = "A",
                             // desktopStatusMessage = "B" and then desktopStatusMessage = nullopt,
                             // latestSystemMessage is still "B".
                             if (text && !text->empty()) latestSystemMessage = *text;
                         }),
      desktopStatusMessage(this, std::nullopt,
                           [this](const std::optional<std::string>& text) {
                               if (text && !text->empty()) latestSystemMessage = *text;
                           }),
      savedToken_(dependencies.savedToken ? std::move(dependencies.savedToken)
                                          : std::make_shared<LastAuthToken>(nullptr)),
      urlOpener_(dependencies.urlOpener ? std::move(dependencies.urlOpener)
                                        : std::make_shared<platform::RecordingUrlOpener>()),
      pasteboard_(dependencies.pasteboard ? std::move(dependencies.pasteboard)
                                          : std::make_shared<platform::MemoryPasteboard>()),
      host_(std::make_unique<AppStateHost>(*this, savedToken_)),
      usb_(std::make_unique<UsbController>(*host_, *host_, UsbController::Dependencies{})),
      drive_(DriveController::create(*this, std::move(dependencies.drive))),
      transfers_(std::make_unique<TransfersList>(*this, std::move(dependencies.transfers))),
      phoneApps_(PhoneAppsController::create(*this, std::move(dependencies.phoneApps))),
      phoneActions_(PhoneActionsController::create(*this, std::move(dependencies.phoneActions))),
      photos_(PhotosController::create(*this, std::move(dependencies.photos))) {}

// Defined where AppStateHost and UsbController are complete types, as their unique_ptr members
// need. Members go in reverse order of declaration, so the state lets go of its controllers before
// host_, and of host_ before the properties.
AppState::~AppState() = default;

AppStateServices& AppState::services() {
    return *host_;
}

void AppState::publishChange() {
    // changePending_ lasts between calls and marks a signal already on its way; the three
    // assignments in clearSystemMessage thus lead to one changed().
    notifyOncePerTurn(this, changePending_, [this] { emit changed(); });
}

void AppState::clearSystemMessage() {
    // Can safely come first: the nullopt assigned to the other two fails their observers' test, so
    // neither writes a message back.
    latestSystemMessage = std::nullopt;
    lastTransferStatus = std::nullopt;
    desktopStatusMessage = std::nullopt;
}

void AppState::toggleLanguage() {
    // The assignment also runs the property's observer, which passes the new language to L10n.
    appLanguage = appLanguage.get() == AppLanguage::pl ? AppLanguage::en : AppLanguage::pl;
}

std::string AppState::t(const std::string& polish, const std::string& english) const {
    return appLanguage.get() == AppLanguage::en ? english : polish;
}

// Connection lifecycle.

ConnectionLifecycle& AppState::connection() {
    // There is no lock around this test, so it relies on the main-thread rule; two threads here
    // could build two lifecycles. The lifecycle's services get the same savedToken_ as host_, so
    // both work on one token object.
    if (!connection_) {
        connection_ = ConnectionLifecycle::create(
            *host_, CryptoManager::shared(), ConnectionLifecycle::standardServices(savedToken_),
            ConnectionLifecycle::Timing{}, StealthDiscoveryListener::defaultPort);
    }
    return *connection_;
}

void AppState::startServices() {
    // Only builds the lifecycle. Its start() comes last, after the calls that start USB
    // monitoring, the receiver server and the clipboard monitor.
    connection();
    startUsbMonitoring();
    auto& sync = MacSyncManager::shared();
    sync.requestNotificationPermission();
    sync.startReceiverServer();
    sync.startClipboardMonitor();
    connection().start();
}

void AppState::preparePairing() {
    // Going through connection() means that this call and the four below also work before
    // startServices: the lifecycle is then built, but not started.
    connection().preparePairing();
}
void AppState::selectDevice(const DiscoveredDevice& device) {
    connection().selectDevice(device);
}
void AppState::startPairAdditionalDevice() {
    connection().startPairAdditionalDevice();
}
void AppState::manuallyPair(const std::string& keyBase64) {
    connection().manuallyPair(keyBase64);
}
void AppState::handleConnectionLost(const std::string& reason) {
    connection().handleConnectionLost(reason);
}

// The cable.

UsbAutoSwitch& AppState::usbAutoSwitch() {
    return usb_->autoSwitch();
}
void AppState::startUsbMonitoring() {
    usb_->startMonitoring();
}
void AppState::usbDeviceDidConnect(std::int64_t, std::int64_t, const std::string& deviceName) {
    // Queued even when the caller is already on the main thread, so the detector never waits for
    // the handling. The name is captured by copy because the caller's string may be gone by then;
    // the two numeric ids are not used. Qt discards the call if the state is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, deviceName] { usb_->deviceDidConnect(deviceName); }, Qt::QueuedConnection);
}
void AppState::usbDeviceDidDisconnect() {
    // Queued the same way as the connect report, so reports from one thread keep their order:
    // plugging in and quickly pulling out ends with the disconnect.
    QMetaObject::invokeMethod(
        this, [this] { usb_->deviceDidDisconnect(); }, Qt::QueuedConnection);
}
void AppState::retryUSBTunnelManually() {
    usb_->retryUSBTunnelManually();
}

// Phone drive.

void AppState::mountDevice(bool isAutomatic) {
    // drive_ and the controllers used below are set in the constructor, so their forwarders call
    // them without the first-use test that connection_ needs.
    drive_->mountDevice(isAutomatic);
}
void AppState::unmountDevice() {
    drive_->unmountDevice();
}
void AppState::openFinder() {
    drive_->openFinder();
}
void AppState::switchPhoneDrive(std::function<void()> activate) {
    // `activate` is passed on without being called here; when it runs is up to DriveController.
    drive_->switchPhone(std::move(activate));
}

// Transfer list.

void AppState::registerTransfer(const TransferTaskItem& item) {
    transfers_->registerTransfer(item);
}
void AppState::updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) {
    // As the list holds at most 15 items, `id` can name a transfer that has already dropped off
    // it.
    transfers_->updateTransfer(id, transferred, total);
}
void AppState::finishTransfer(const Uuid& id, TransferState status,
                              const std::optional<std::filesystem::path>& localURL) {
    transfers_->finishTransfer(id, status, localURL);
}
void AppState::cancelTransfer(const Uuid& id) {
    transfers_->cancelTransfer(id);
}
void AppState::clearCompletedTransfers() {
    transfers_->clearCompletedTransfers();
}
void AppState::sendFileToPhone(const std::filesystem::path& fileURL) {
    // Goes through TransfersList, while AppDelegate::sendFilesViaDaverost calls MacSyncManager
    // directly; a change to this path does not reach files sent from there.
    transfers_->sendFileToPhone(fileURL);
}
void AppState::pickAndSendFileToPhone(QWidget* over) {
    transfers_->pickAndSendFileToPhone(over);
}

// Phone apps.

void AppState::performSmartHandoff() {
    phoneApps_->performSmartHandoff();
}
void AppState::refreshPhoneHandoff() {
    phoneApps_->refreshPhoneHandoff();
}
void AppState::openVirtualDesktop(bool fullscreen) {
    phoneApps_->openVirtualDesktop(fullscreen);
}
void AppState::dismissNotification(const Uuid& id) {
    phoneApps_->dismissNotification(id);
}
void AppState::toggleNotificationExpanded(const Uuid& id) {
    phoneApps_->toggleNotificationExpanded(id);
}
void AppState::takeoverPhoneAppOnMac(bool forceRefresh) {
    phoneApps_->takeoverPhoneAppOnMac(forceRefresh);
}
void AppState::openPhoneNotification(const std::optional<std::string>& notifKey,
                                     const std::optional<std::string>& appName,
                                     const std::optional<std::string>& packageName, bool forceDesktop) {
    // The three optional values go on unchecked, so a call with none of them set still reaches the
    // controller.
    phoneApps_->openPhoneNotification(notifKey, appName, packageName, forceDesktop);
}
void AppState::openSingleAppWindow(const VirtualAppTask& app) {
    phoneApps_->openSingleAppWindow(app);
}

// One-shot phone actions.

void AppState::sendClipboardNow() {
    phoneActions_->sendClipboardNow();
}
void AppState::ringPhone() {
    phoneActions_->ringPhone();
}
void AppState::sendCallAction(const std::string& action) {
    phoneActions_->sendCallAction(action);
}
void AppState::sendQuickReply(const std::string& replyKey, const std::string& text) {
    phoneActions_->sendQuickReply(replyKey, text);
}
void AppState::openClipboardUrlOnPhone() {
    phoneActions_->openClipboardUrlOnPhone();
}

// Pictures from the phone.

void AppState::capturePhoneScreenshotToClipboard(bool saveToDesktop) {
    photos_->capturePhoneScreenshotToClipboard(saveToDesktop);
}
void AppState::capturePhotoToClipboard() {
    photos_->capturePhotoToClipboard();
}
void AppState::fetchRecentPhotos() {
    photos_->fetchRecentPhotos();
}
void AppState::openRecentPhoto(const RecentPhonePhoto& photo, bool copyOnly, bool revealInFinder) {
    // Both flags are passed as given; which one wins when both are true is decided in
    // PhotosController.
    photos_->openRecentPhoto(photo, copyOnly, revealInFinder);
}

}  // namespace daverost
